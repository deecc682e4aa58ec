/*
 * Draws one sidebar row and emits pressed() for a click, Space, Enter or an accessibility press.
 * The setters store what to show and ask for a repaint, which draws the icon or glyph first and
 * then the label through an off-screen layer. The mouse handlers ignore their events so that these
 * travel on to the parent, while m_pressAt remembers a left press for as long as it can still
 * become a click.
 */
#include "sidebar/CollapsibleItemWidget.h"

#include "widgets/PressAccessible.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

namespace kestro {

CollapsibleItemWidget::CollapsibleItemWidget(const SidebarConfig& config, QWidget* parent)
    : QWidget(parent)
    , m_config(config)
{
    // By default 2 * 10 + 40 = 60 pixels. SidebarGeometry works out its row height from the same
    // sum, and the highlight box lines up with the rows only while the two agree.
    setFixedHeight(2 * config.itemMargin + config.iconSize);
    setCursor(config.itemCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    // Painted, so Qt knows no way to press it: a screen reader could only
    // move the focus here, never change the page.
    PressAccessible::mark(this,
                          { .role = QAccessible::PageTab,
                            .actions = { QAccessibleActionInterface::pressAction() },
                            .run = [this] { emit pressed(); },
                            .selected = [this] { return m_selected; },
                            .popup = {} });
}

void CollapsibleItemWidget::setItem(const CollapsibleItem& item)
{
    // The tint depends on the icon and the selected flag alone, so a new label keeps the cached
    // picture. The test has to come before the members are overwritten below.
    if (item.selected != m_selected || item.icon.cacheKey() != m_icon.cacheKey())
        m_tinted = QPixmap();
    m_label = item.label;
    m_icon = item.icon;
    m_glyph = item.glyph;
    m_selected = item.selected;
    m_pressable = static_cast<bool>(item.onPressed);
    // The pointer may be resting on the row when its action goes away, and the underline would
    // then stay until it left.
    if (!m_pressable)
        m_underlined = false;
    setAccessibleName(m_label);
    update();
}

void CollapsibleItemWidget::setLabelPlacement(const LabelPlacement& placement)
{
    // The sidebar calls this for each row at every width step, so an equal placement should not
    // cost a repaint.
    if (placement == m_placement)
        return;
    m_placement = placement;
    update();
}

void CollapsibleItemWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintIcon(painter);
    paintLabel(painter);
}

void CollapsibleItemWidget::paintIcon(QPainter& painter)
{
    const QRect box(m_config.itemMargin, m_config.itemMargin, m_config.iconSize, m_config.iconSize);
    if (!m_icon.isNull()) {
        painter.drawPixmap(box, tintedIcon());
        return;
    }
    QFont font = m_config.labelFont;
    // An icon size of 40 gives a glyph 24 pixels high.
    font.setPixelSize(m_config.iconSize * 3 / 5);
    painter.setFont(font);
    painter.setPen(m_selected ? m_config.selectedIcon : m_config.unselectedIcon);
    painter.drawText(box, Qt::AlignCenter, m_glyph);
}

// Icons are drawn as masks: whatever the picture's colours, the row shows it
// in the colour that says whether the entry is selected.
const QPixmap& CollapsibleItemWidget::tintedIcon()
{
    if (m_tinted.isNull()) {
        const qreal ratio = devicePixelRatioF();
        QPixmap source = m_icon.pixmap(QSize(m_config.iconSize, m_config.iconSize), ratio);
        QPixmap tinted(source.size());
        // The source size is in device pixels. At a ratio of 2 an 80 by 80 picture has to count as
        // 40 by 40, or the two pixmaps would not line up.
        tinted.setDevicePixelRatio(source.devicePixelRatio());
        tinted.fill(Qt::transparent);
        QPainter p(&tinted);
        p.drawPixmap(0, 0, source);
        // SourceIn keeps the alpha of what is already drawn and replaces its colour, so the
        // transparent parts of the icon stay transparent.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(tinted.rect(), m_selected ? m_config.selectedIcon : m_config.unselectedIcon);
        p.end();
        m_tinted = tinted;
    }
    return m_tinted;
}

void CollapsibleItemWidget::paintLabel(QPainter& painter)
{
    // At the collapsed width opacity and scale are both 0, so no layer is built.
    if (m_placement.opacity <= 0 || m_placement.scale <= 0 || m_label.isEmpty())
        return;
    QFont font = m_config.labelFont;
    font.setUnderline(m_underlined);
    const QFontMetrics metrics(font);
    // In a row 250 wide with default sizes and the panel fully open, the offset is 60, so left is
    // 70 and 170 pixels are available. A label 200 wide is cut to 170 and fades out between 146
    // and 170.
    const int left = m_config.itemMargin + qRound(m_placement.offsetX);
    const int available = width() - left - m_config.itemMargin;
    if (available <= 0)
        return;
    const int textWidth = metrics.horizontalAdvance(m_label);
    const int boxWidth = std::min(textWidth, available);
    const QRect box(left, (height() - metrics.height()) / 2, boxWidth, metrics.height());

    // The label goes through a layer so an overflowing end can fade out.
    const qreal ratio = devicePixelRatioF();
    // Allocated in device pixels and then given the ratio, so the text stays sharp on dense
    // screens while the drawing below works in logical pixels.
    QImage layer(box.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setFont(font);
        p.setPen(m_selected ? m_config.selectedLabel : m_config.unselectedLabel);
        p.drawText(QRect(QPoint(0, 0), box.size()), Qt::AlignLeft | Qt::AlignVCenter, m_label);
        if (textWidth > available) {
            const int fade = std::min(24, boxWidth);
            QLinearGradient gradient(boxWidth - fade, 0, boxWidth, 0);
            gradient.setColorAt(0, Qt::black);
            gradient.setColorAt(1, Qt::transparent);
            // DestinationIn multiplies the text's alpha by the gradient's. Only the gradient's
            // opacity counts, so its black never shows.
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            p.fillRect(QRect(boxWidth - fade, 0, fade, box.height()), gradient);
        }
    }
    painter.save();
    painter.setOpacity(m_placement.opacity);
    // Scaling about the centre of the box makes the label grow evenly in place instead of from the
    // top left corner of the row.
    const QPointF centre = QRectF(box).center();
    painter.translate(centre);
    painter.scale(m_placement.scale, m_placement.scale);
    painter.translate(-centre);
    painter.drawImage(box.topLeft(), layer);
    painter.restore();
}

void CollapsibleItemWidget::enterEvent(QEnterEvent* event)
{
    if (m_pressable) {
        m_underlined = true;
        update();
    }
    QWidget::enterEvent(event);
}

void CollapsibleItemWidget::leaveEvent(QEvent* event)
{
    m_underlined = false;
    update();
    QWidget::leaveEvent(event);
}

// Press, move and release are all passed on (ignored) so the panel sees the
// whole gesture and can treat it as a drag; the row only notes whether the
// pointer stayed put, which makes it a click.
void CollapsibleItemWidget::mousePressEvent(QMouseEvent* event)
{
    // A press of another button drops the pending one, so a left click interrupted by a right
    // press does not count.
    m_pressAt.reset();
    if (event->button() == Qt::LeftButton)
        m_pressAt = event->globalPosition().toPoint();
    event->ignore();
}

void CollapsibleItemWidget::mouseMoveEvent(QMouseEvent* event)
{
    // Measured from the press point, not from the last move. Once the distance is reached the
    // press is forgotten, and coming back to the start does not make it a click again.
    if (m_pressAt
        && (event->globalPosition().toPoint() - *m_pressAt).manhattanLength()
            >= QApplication::startDragDistance())
        m_pressAt.reset();
    event->ignore();
}

void CollapsibleItemWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // Worked out before the press is forgotten. The signal goes out last because its handler may
    // change this row or remove it from the sidebar.
    const bool click = m_pressAt && event->button() == Qt::LeftButton
        && rect().contains(event->position().toPoint());
    m_pressAt.reset();
    event->ignore();
    if (click)
        emit pressed();
}

void CollapsibleItemWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return
        || event->key() == Qt::Key_Enter) {
        emit pressed();
        // Leaving without the base call keeps the key event accepted, so it does not travel on to
        // the parent.
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace kestro
