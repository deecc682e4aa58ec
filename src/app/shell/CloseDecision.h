#pragma once

#include "platform/OsKind.h"

namespace kestro {

// What a close request on the main window does.
enum class CloseAction {
    Quit, // the window closes and the client ends
    HideToTray, // the window hides; the tray brings it back
    CloseWindow, // the window closes and the client lives on (macOS)
};

struct CloseRequest
{
    // The close comes from the application's own end: a quit from the
    // system (session log-out, Cmd+Q, the Dock) closes every window first.
    bool endingApplication = false;
    bool signedIn = false;
    bool trayAvailable = false;
    OsKind os = OsKind::Linux;
};

// Signed in, the connection may be running: the window goes to the tray,
// unless there is none to bring it back. A quit of the application is never
// turned into a hide, or log-out and Cmd+Q would be cancelled.
CloseAction decideClose(const CloseRequest& request);

// Whether the application ends once its last window has closed. A macOS
// application outlives its windows (the Dock and the tray bring them back);
// elsewhere the close decision above chooses per close.
bool quitsWhenLastWindowCloses(OsKind os);

} // namespace kestro
