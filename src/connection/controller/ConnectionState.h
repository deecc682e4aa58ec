#pragma once

namespace kestro {

// The values are stored and logged as numbers; keep them.
enum class ConnectionState {
    Connected = 0,
    Connecting = 1,
    Disconnected = 2,
    Disconnecting = 3,
    // Not connected, and no traffic gets out either: the Linux tunnel
    // program ended on its own and its guard still blocks the network,
    // until a disconnect lifts it or a new tunnel takes it over.
    Blocked = 4,
};

} // namespace kestro
