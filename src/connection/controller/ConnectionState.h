#pragma once

namespace kestro {

// The values are stored and logged as numbers; keep them.
enum class ConnectionState {
    Connected = 0,
    Connecting = 1,
    Disconnected = 2,
    Disconnecting = 3,
};

} // namespace kestro
