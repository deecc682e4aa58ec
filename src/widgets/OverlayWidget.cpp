/*
 * Keeps a widget fitted to its parent by filtering the parent's events: a resize copies the new
 * rectangle, and an added child makes the overlay raise itself again.
 */
#include "widgets/OverlayWidget.h"

#include <QEvent>

namespace kestro {

OverlayWidget::OverlayWidget(QWidget* parent)
    : QWidget(parent)
{
    // Overlays only draw; clicks go to the screen underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
}

bool OverlayWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        else if (event->type() == QEvent::ChildAdded)
            raise();
    }
    // The event still reaches the parent; the filter only watches.
    return QWidget::eventFilter(watched, event);
}

} // namespace kestro
