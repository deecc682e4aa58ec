/*
 * Draws one square plan button: a background picked by the checked state, the price above the
 * term, and a dashed outline on focus. A click leaves the checked state alone; setChosen() sets it
 * from outside.
 */
#include "pages/renewal/PlanTile.h"

#include "widgets/Theme.h"

#include <QPainter>
#include <QSvgRenderer>

namespace kestro {

namespace {

// Both renderers are created on the first call and shared by the tiles, so the SVG resources are
// not parsed again for each paint.
QSvgRenderer& background(bool chosen)
{
    static QSvgRenderer selected(QStringLiteral(":/renewal/item_selected.svg"));
    static QSvgRenderer plain(QStringLiteral(":/renewal/item_default.svg"));
    return chosen ? selected : plain;
}

} // namespace

PlanTile::PlanTile(QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void PlanTile::setLines(const QString& price, const QString& term)
{
    m_price = price;
    m_term = term;
    // The joined text is not what gets painted: paintEvent() draws the two lines separately from
    // m_price and m_term.
    setText(price + u'\n' + term);
    // Service text: an "&" in it is a letter, not a keyboard shortcut.
    setShortcut(QKeySequence());
    setAccessibleName(price + u' ' + term);
    update();
}

void PlanTile::setChosen(bool chosen)
{
    setChecked(chosen);
    update();
}

void PlanTile::setSide(int side)
{
    if (side == m_side)
        return;
    m_side = side;
    setFixedSize(side, side);
    updateGeometry();
}

QSize PlanTile::sizeHint() const
{
    return { m_side, m_side };
}

// Qt calls this when a checkable button is clicked, and the default would toggle it. Left empty, a
// click still emits clicked() but changes no mark.
void PlanTile::nextCheckState()
{
    // The mark follows the plan list, not the click.
}

void PlanTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    background(isChecked()).render(&painter, QRectF(rect()));
    const Theme& theme = customDarkTheme();
    const QRect inner = rect().adjusted(8, 8, -8, -8);
    painter.setPen(Qt::white);

    // The price takes the upper half, the term the lower; each shrinks to
    // fit rather than being cut, whatever the language or the window.
    const auto fitted = [&inner](QFont font, const QString& text) {
        // Goes down one pixel at a time and stops at 9, even if the text is still wider than the
        // tile.
        while (font.pixelSize() > 9 && QFontMetrics(font).horizontalAdvance(text) > inner.width())
            font.setPixelSize(font.pixelSize() - 1);
        return font;
    };
    // At a side of 120 the price starts at 20 pixels and the term at 12, since 120 / 11 gives only
    // 10.
    QFont priceFont = theme.font(qMax(14, m_side / 6));
    priceFont.setBold(true);
    painter.setFont(fitted(priceFont, m_price));
    painter.drawText(QRect(inner.left(), inner.top(), inner.width(), inner.height() / 2),
                     Qt::AlignHCenter | Qt::AlignBottom, m_price);
    painter.setFont(fitted(theme.font(qMax(12, m_side / 11)), m_term));
    painter.drawText(QRect(inner.left(), inner.center().y() + 4, inner.width(), inner.height() / 2),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_term);
    if (hasFocus()) {
        QPen focus(theme.primary, 2, Qt::DashLine);
        painter.setPen(focus);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 14, 14);
    }
}

} // namespace kestro
