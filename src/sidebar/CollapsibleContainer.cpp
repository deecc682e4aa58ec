/*
 * Paints a filled rounded box and turns left-button gestures into drag signals. The press stores
 * the pointer's screen x, whose presence marks a gesture in progress; each move reports the step
 * since the last one, and the release clears it. Start and end are signalled only when the pointer
 * moved sideways in between.
 */
#include "sidebar/CollapsibleContainer.h"

#include <QMouseEvent>
#include <QPainter>

#include <utility>

namespace kestro {

CollapsibleContainer::CollapsibleContainer(int cornerRadius, const QColor& colour, QWidget* parent)
    : QWidget(parent)
    , m_cornerRadius(cornerRadius)
    , m_colour(colour)
{
}

void CollapsibleContainer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_colour);
    painter.drawRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
}

// Screen coordinates, because the panel's own width changes under the pointer.
void CollapsibleContainer::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_lastX = event->globalPosition().x();
    m_moved = false;
}

void CollapsibleContainer::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_lastX) {
        event->ignore();
        return;
    }
    const qreal x = event->globalPosition().x();
    const qreal dx = x - *m_lastX;
    m_lastX = x;
    // A purely vertical move stops here too, so it does not begin a drag.
    if (dx == 0)
        return;
    // A press that never moves is a click on an entry, not a drag.
    if (!m_moved) {
        m_moved = true;
        emit dragStarted();
    }
    emit dragMoved(dx);
}

void CollapsibleContainer::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_lastX || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Cleared before dragEnded() goes out, so isDragging() already answers false in its handlers.
    m_lastX.reset();
    if (std::exchange(m_moved, false))
        emit dragEnded();
}

} // namespace kestro
