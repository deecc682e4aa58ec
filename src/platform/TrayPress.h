#pragma once

#include "platform/OsKind.h"

#include <chrono>

namespace kestro {

enum class TrayButton {
    Left,
    Right,
};

enum class TrayAction {
    None,
    PopUpMenu,
    ShowWindow,
};

// Some trays report one click as several presses in quick succession; a menu
// press this soon after the previous tray event is the same click.
inline constexpr std::chrono::microseconds kTrayPressDebounce { 1500 };

// What a press on the tray icon does on each system: the menu is a left
// click away on macOS and a right click away on Windows, where a left click
// brings the window back. Linux trays show the icon's own context menu, so
// a press needs no handling there.
TrayAction trayPressAction(OsKind os, TrayButton button, std::chrono::microseconds sinceLastEvent);

} // namespace kestro
