/*
 * Maps a system, a button and the time since the last tray event to one action.
 */
#include "platform/TrayPress.h"

namespace kestro {

TrayAction trayPressAction(OsKind os, TrayButton button, std::chrono::microseconds sinceLastEvent)
{
    // Strictly greater: exactly 1500 microseconds still counts as the same click.
    const bool fresh = sinceLastEvent > kTrayPressDebounce;
    switch (os) {
    case OsKind::MacOS:
        return button == TrayButton::Left && fresh ? TrayAction::PopUpMenu : TrayAction::None;
    case OsKind::Windows:
        if (button == TrayButton::Left)
            return TrayAction::ShowWindow;
        return fresh ? TrayAction::PopUpMenu : TrayAction::None;
    case OsKind::Linux:
        return TrayAction::None;
    }
    return TrayAction::None;
}

} // namespace kestro
