/*
 * Finds the shell by trying a dynamic cast on the widget itself, then on each parent; the nearest
 * match wins.
 */
#include "widgets/AppShell.h"

#include <QWidget>

namespace kestro {

AppShell* AppShell::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* shell = dynamic_cast<AppShell*>(const_cast<QWidget*>(w)))
            return shell;
    }
    return nullptr;
}

} // namespace kestro
