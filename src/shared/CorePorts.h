#pragma once

#include <QtGlobal>

#include <array>

namespace kestro {

// The local ports the core's configuration listens on: SOCKS and HTTP, both
// on 127.0.0.1. The system proxy points at one of them.
inline constexpr quint16 kCoreSocksPort = 10808;
inline constexpr quint16 kCoreHttpPort = 10809;
inline constexpr std::array<quint16, 2> kCorePorts { kCoreSocksPort, kCoreHttpPort };

} // namespace kestro
