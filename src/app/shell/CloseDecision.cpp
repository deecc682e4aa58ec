#include "app/shell/CloseDecision.h"

namespace kestro {

CloseAction decideClose(const CloseRequest& request)
{
    if (request.endingApplication)
        return CloseAction::Quit;
    if (request.signedIn && request.trayAvailable)
        return CloseAction::HideToTray;
    // On macOS an application lives on without windows (the Dock brings the
    // window back); elsewhere closing the last window ends the client.
    return request.os == OsKind::MacOS ? CloseAction::CloseWindow : CloseAction::Quit;
}

bool quitsWhenLastWindowCloses(OsKind os)
{
    return os != OsKind::MacOS;
}

} // namespace kestro
