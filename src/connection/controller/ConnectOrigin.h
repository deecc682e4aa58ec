#pragma once

namespace kestro {

// Who asked for a connect. A connect the user started in the window is seen
// there; one started from the tray or the command line is told to the
// desktop when it succeeds.
enum class ConnectOrigin {
    Window,
    Tray,
    CommandLine,
};

} // namespace kestro
