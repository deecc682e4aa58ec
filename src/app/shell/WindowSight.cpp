#include "app/shell/WindowSight.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

namespace kestro {

bool isInFront(const WindowSight& sight)
{
    return sight.visible && !sight.minimized && sight.exposed && sight.focused;
}

WindowSight sightOf(const QWidget& window)
{
    WindowSight sight;
    sight.visible = window.isVisible();
    sight.minimized = window.isMinimized();
    const QWindow* handle = window.windowHandle();
    sight.exposed = handle && handle->isExposed();
    // A dialog opened over the window holds the focus while the user is
    // still looking at the client.
    for (const QWidget* active = QApplication::activeWindow(); active;
         active = active->parentWidget() ? active->parentWidget()->window() : nullptr) {
        if (active == &window) {
            sight.focused = true;
            break;
        }
    }
    return sight;
}

} // namespace kestro
