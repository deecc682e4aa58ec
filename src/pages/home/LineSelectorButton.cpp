#include "pages/home/LineSelectorButton.h"

#include <QEvent>

#include "pages/home/HomeIcons.h"
#include "widgets/Theme.h"

#include <QPainter>

namespace kestro {

namespace {

constexpr int kPadding = 8;
constexpr int kMaximumTextWidth = 320;

} // namespace

LineSelectorButton::LineSelectorButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("lineSelector"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFont(customDarkTheme().font(customDarkTheme().body1));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LineSelectorButton::setLabel(const QString& text)
{
    setText(text);
    // A line's name comes from the service: an "&" in it is a letter, not
    // the mark of a keyboard shortcut that setText() would register.
    setShortcut(QKeySequence());
    setAccessibleName(text);
    updateGeometry();
    update();
}

QSize LineSelectorButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // A pixel of slack: advances are fractional, and a hint rounded down
    // elides the last letters of a text that fits.
    const int textWidth = qMin(metrics.horizontalAdvance(text()) + 2, kMaximumTextWidth);
    return { 2 * kPadding + kIconSize + kPinGap + textWidth + kArrowGap + kIconSize,
             2 * kPadding + qMax(kIconSize, metrics.height()) };
}

void LineSelectorButton::changeEvent(QEvent* event)
{
    // The theme's font arrives after construction; the hint must follow it.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateGeometry();
    QAbstractButton::changeEvent(event);
}

void LineSelectorButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = customDarkTheme().text;
    const qreal ratio = devicePixelRatioF();
    const QRect box = rect().adjusted(kPadding, kPadding, -kPadding, -kPadding);
    const int iconTop = box.center().y() - kIconSize / 2 + 1;

    if (hasFocus()) {
        painter.setPen(QPen(QColor(255, 255, 255, 90), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }

    painter.drawPixmap(box.left(), iconTop,
                       HomeIcons::pixmap(HomeIcons::LocationPin, kIconSize, colour, ratio));
    const QRect textBox(box.left() + kIconSize + kPinGap, box.top(),
                        box.width() - 2 * kIconSize - kPinGap - kArrowGap, box.height());
    painter.setPen(colour);
    painter.setFont(font());
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(font()).elidedText(text(), Qt::ElideRight, textBox.width()));
    painter.drawPixmap(box.right() + 1 - kIconSize, iconTop,
                       HomeIcons::pixmap(HomeIcons::ForwardArrow, kIconSize, colour, ratio));
}

} // namespace kestro
