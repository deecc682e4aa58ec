/*
 * Draws a rounded highlight at an animated vertical offset in a widget laid over its whole parent.
 * setOffsetY() starts a slide, each tick stores the offset and asks for a repaint, and an event
 * filter on the parent keeps the widget the parent's size.
 */
#include "sidebar/CollapsibleItemSelection.h"

#include <QEvent>
#include <QPainter>

namespace kestro {

CollapsibleItemSelection::CollapsibleItemSelection(qreal rowHeight, const QColor& colour,
                                                   int durationMs, const QEasingCurve& curve,
                                                   QWidget* parent)
    : QWidget(parent)
    , m_rowHeight(rowHeight)
    , m_colour(colour)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_animation.setDuration(durationMs);
    m_animation.setEasingCurve(curve);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_offsetY = value.toReal();
        update();
    });
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    // Goes behind the siblings that exist by now; children added later are stacked above it
    // anyway.
    lower();
}

void CollapsibleItemSelection::setOffsetY(qreal offsetY)
{
    // Asking again for the same target must not restart a slide that is under way.
    if (offsetY == m_targetOffsetY)
        return;
    m_animation.stop();
    m_animation.setStartValue(m_targetOffsetY);
    m_animation.setEndValue(offsetY);
    m_targetOffsetY = offsetY;
    m_animation.start();
}

void CollapsibleItemSelection::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_colour);
    painter.drawRoundedRect(QRectF(0, m_offsetY, width(), m_rowHeight), 10, 10);
}

bool CollapsibleItemSelection::eventFilter(QObject* watched, QEvent* event)
{
    // The widget is in no layout, so it has to follow the parent's size itself.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

} // namespace kestro
