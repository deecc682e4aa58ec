/*
 * Draws a full-width button by hand as a label, an arrow and a bottom divider, with its size hint
 * and its painting built on the same paddings so that the label fits exactly.
 */
#include "pages/about/AboutRow.h"

#include "widgets/LineIcon.h"
#include "widgets/Theme.h"

#include <QPainter>

namespace kestro {

namespace {
constexpr int kArrowSize = 20;
constexpr int kPadding = 12;
} // namespace

AboutRow::AboutRow(QWidget* parent)
    : QAbstractButton(parent)
    , m_arrow(LineIcon::make(LineIcon::Shape::ChevronRight, customDarkTheme().icon, kArrowSize))
{
    const Theme& theme = customDarkTheme();
    setFont(theme.font(theme.body1));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover); // repaint as the pointer comes and goes
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize AboutRow::sizeHint() const
{
    // Three paddings: before the label, between label and arrow, and after the arrow. A label 100
    // wide asks for 100 + 20 + 36 = 156.
    return { fontMetrics().horizontalAdvance(text()) + kArrowSize + 3 * kPadding, kHeight };
}

QSize AboutRow::minimumSizeHint() const
{
    // Never narrower than its label: the page scrolls sideways sooner than
    // it cuts a word off.
    return sizeHint();
}

void AboutRow::paintEvent(QPaintEvent*)
{
    const Theme& theme = customDarkTheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // Leaves the bottom pixel row to the divider, so the highlight does not tint it.
    const QRect line = rect().adjusted(0, 0, 0, -1);
    if (isDown() || underMouse() || hasFocus())
        painter.fillRect(line, QColor(255, 255, 255, isDown() ? 40 : 20));

    painter.setPen(QPen(theme.divider, 1));
    // Half a pixel up puts the line on the centre of the last pixel row, 51.5 at a height of 52.
    // On a whole coordinate antialiasing would smear it over two rows.
    painter.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));

    const int arrowTop = (height() - kArrowSize) / 2;
    m_arrow.paint(&painter,
                  QRect(width() - kPadding - kArrowSize, arrowTop, kArrowSize, kArrowSize));

    // Mirrors sizeHint(): at a width of 156 this leaves 156 - 36 - 20 = 100 for the label.
    const QRect textBox(kPadding, 0, width() - 3 * kPadding - kArrowSize, height());
    painter.setPen(theme.text);
    painter.setFont(font());
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace kestro
