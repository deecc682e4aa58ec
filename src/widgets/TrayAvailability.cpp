/*
 * Answers whether a tray exists, from the test override when one is set and otherwise from the
 * desktop.
 */
#include "widgets/TrayAvailability.h"

#include <QSystemTrayIcon>

namespace kestro {

namespace {
std::optional<bool> g_override;
}

bool TrayAvailability::isAvailable()
{
    // The argument of value_or() is evaluated first, so the desktop is asked even under an
    // override.
    return g_override.value_or(QSystemTrayIcon::isSystemTrayAvailable());
}

void TrayAvailability::overrideForTesting(std::optional<bool> available)
{
    g_override = available;
}

} // namespace kestro
