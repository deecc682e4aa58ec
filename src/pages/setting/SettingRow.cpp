/*
 * Draws a settings row by hand on top of QAbstractButton, which supplies the text, icon, pressed
 * state and click handling. The size hint and the painting share the same icon size and padding,
 * so a change to the spacing in one has to be matched in the other.
 */
#include "pages/setting/SettingRow.h"

#include "widgets/LineIcon.h"
#include "widgets/Theme.h"

#include <QPainter>

namespace kestro {

namespace {
constexpr int kIconSize = 24;
constexpr int kPadding = 16;
} // namespace

SettingRow::SettingRow(const QIcon& icon, QWidget* parent)
    : QAbstractButton(parent)
    , m_arrow(LineIcon::make(LineIcon::Shape::ChevronRight, customDarkTheme().icon, kIconSize))
{
    setIcon(icon);
    setIconSize(QSize(kIconSize, kIconSize));
    setFont(customDarkTheme().font(14));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SettingRow::sizeHint() const
{
    // Four paddings: left edge, icon to text, text to arrow, right edge. A title 100 pixels wide
    // asks for 100 + 48 + 64 = 212.
    const int textWidth = fontMetrics().horizontalAdvance(text());
    return { textWidth + 2 * kIconSize + 4 * kPadding, kHeight };
}

void SettingRow::paintEvent(QPaintEvent*)
{
    const Theme& theme = customDarkTheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // A one-pixel pen is centred on its path, so the half-pixel inset keeps the outline sharp and
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Pressed wins over focused; in neither state the painter keeps its default empty brush and
    // only the outline is drawn.
    if (isDown() || hasFocus())
        painter.setBrush(QColor(255, 255, 255, isDown() ? 40 : 20));
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRoundedRect(box, kRadius, kRadius);

    const int iconTop = (height() - kIconSize) / 2;
    icon().paint(&painter, QRect(kPadding, iconTop, kIconSize, kIconSize));
    m_arrow.paint(&painter, QRect(width() - kPadding - kIconSize, iconTop, kIconSize, kIconSize));

    const int textLeft = 2 * kPadding + kIconSize;
    // At a width of 300 the text starts at 56 and gets 188 pixels, ending at 244, one padding
    // before the arrow at 260.
    const QRect textBox(textLeft, 0, width() - textLeft - 2 * kPadding - kIconSize, height());
    painter.setPen(theme.text);
    painter.setFont(font());
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(text(), Qt::ElideRight, textBox.width()));
}

} // namespace kestro
