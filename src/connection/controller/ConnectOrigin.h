#pragma once

namespace kestro {

// Who asked for a connect; it travels with the request to its outcome. A
// connect the user started in the window is seen there; any other (the tray,
// the command line, the "Connect at start" setting) is told to the desktop
// when it succeeds.
enum class ConnectOrigin {
    Window,
    Tray,
    CommandLine,
    Startup,
};

} // namespace kestro
