#include "pages/renewal/PaymentMethodRow.h"

#include "widgets/Theme.h"

#include <QPainter>
#include <QSvgRenderer>

namespace kestro {

PaymentMethodRow::PaymentMethodRow(const QString& name, QWidget* parent)
    : QAbstractButton(parent)
{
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
    // QtSvg draws the static picture only: no scripts, no external files.
    auto* renderer = new QSvgRenderer(svg, this);
    if (!renderer->isValid()) {
        delete renderer;
        return;
    }
    delete m_icon;
    m_icon = renderer;
    update();
}

bool PaymentMethodRow::hasIcon() const
{
    return m_icon != nullptr;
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
    if (m_icon)
        m_icon->render(&painter, QRectF(iconBox));
    painter.setPen(theme.text);
    painter.setFont(theme.font(theme.body1));
    const QRect label(iconBox.right() + 12, 0, width() - iconBox.right() - 28, height());
    painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(text(), Qt::ElideRight, label.width()));
}

} // namespace kestro
