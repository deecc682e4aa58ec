/*
 * Paints a clickable row with a picture at the left and one line of text, and turns SVG bytes into
 * that picture. New bytes are rendered into a pixmap right away; painting only copies that pixmap
 * and renders again when the screen's pixel ratio has changed.
 */
#include "pages/renewal/PaymentMethodRow.h"

#include "widgets/Theme.h"

#include <QPainter>
#include <QSvgRenderer>

#include <utility>

namespace kestro {

PaymentMethodRow::PaymentMethodRow(const QString& name, QWidget* parent)
    : QAbstractButton(parent)
{
    // setText() derives a shortcut from an "&", so the shortcut has to be cleared after it, not
    // before.
    setText(name);
    // Service text: an "&" in it is a letter, not a keyboard shortcut that
    // would place an order.
    setShortcut(QKeySequence());
    setAccessibleName(name);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(kHeight);
}

PaymentMethodRow::~PaymentMethodRow() = default;

void PaymentMethodRow::setIconData(const QByteArray& svg)
{
    if (svg.isEmpty())
        return;
    // The new bytes go in first because renderPicture() reads m_svg. If they do not render, the
    // old ones return, so m_svg keeps matching m_picture.
    const QByteArray previous = std::exchange(m_svg, svg);
    if (!renderPicture()) {
        m_svg = previous;
        return;
    }
    update();
}

bool PaymentMethodRow::hasIcon() const
{
    return !m_picture.isNull();
}

bool PaymentMethodRow::renderPicture()
{
    // QtSvg draws the static picture only: no scripts, no external files.
    QSvgRenderer renderer(m_svg);
    if (!renderer.isValid())
        return false;
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels: at ratio 2 the pixmap is 64 by 64, while the painter still works in
    // 32 by 32 units.
    QPixmap picture(QSize(kIconSide, kIconSide) * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, kIconSide, kIconSide));
    painter.end();
    m_picture = picture;
    return true;
}

QSize PaymentMethodRow::sizeHint() const
{
    return { 16 + kIconSide + 12 + fontMetrics().horizontalAdvance(text()) + 16, kHeight };
}

void PaymentMethodRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme& theme = customDarkTheme();
    if (isDown() || underMouse() || hasFocus())
        painter.fillRect(rect(), theme.card.lighter(130));
    const QRect iconBox(16, (height() - kIconSide) / 2, kIconSide, kIconSide);
    if (!m_picture.isNull() && m_picture.devicePixelRatio() != devicePixelRatioF())
        renderPicture();
    if (!m_picture.isNull())
        painter.drawPixmap(iconBox.topLeft(), m_picture);
    painter.setPen(theme.text);
    painter.setFont(theme.font(theme.body1));
    // iconBox.right() is 47 (16 + 32 - 1), so the label starts at 59 and ends 16 pixels before the
    // row's right edge.
    const QRect label(iconBox.right() + 12, 0, width() - iconBox.right() - 28, height());
    painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(text(), Qt::ElideRight, label.width()));
}

} // namespace kestro
