#pragma once

namespace kestro {

// Whether the tunnel core was allowed to run with the privilege it needs
// (on Linux, the answer to the permission prompt of its start).
enum class TunnelGrant {
    Granted, // it was
    Cancelled, // the user dismissed the prompt
    Refused, // not authorised, or there was no way to ask
    Failed, // authorised, but the core still lacks the privilege
};

// Whether this process runs as root (never on Windows).
bool runningAsRoot();

} // namespace kestro
