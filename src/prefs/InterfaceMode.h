#pragma once

#include <QtGlobal>

#include <optional>

namespace kestro {

// How a connection reaches the system: the system proxy pointed at the core,
// or the core's own network adapter.
enum class InterfaceMode {
    AdapterTunnel = 0,
    SystemProxy = 1,
};

// The one decoding of the stored value: absent, and every value but 0 (even
// one this client never writes), means the system proxy.
inline InterfaceMode interfaceModeFrom(std::optional<qint64> stored)
{
    return stored == std::optional<qint64>(0) ? InterfaceMode::AdapterTunnel
                                              : InterfaceMode::SystemProxy;
}

} // namespace kestro
