#include "connection/controller/CoreReadiness.h"

#include <algorithm>

namespace kestro {

CoreReadiness CoreReadiness::judge(const QList<ListeningSocket>& sockets, qint64 corePid,
                                   const QList<quint16>& ports)
{
    const auto onOurPorts
        = [&ports](const ListeningSocket& socket) { return ports.contains(socket.port); };
    // Refusals first: a core that also opened 0.0.0.0 is not made acceptable
    // by the loopback socket beside it.
    for (const ListeningSocket& socket : sockets) {
        if (onOurPorts(socket) && socket.pids.contains(corePid) && !socket.isLoopbackOnly())
            return { Verdict::BeyondThisDevice, socket };
    }
    // A socket the system names no process for is not the core's: the core
    // runs as this user, whose processes the system always names.
    for (const ListeningSocket& socket : sockets) {
        if (onOurPorts(socket) && !socket.pids.contains(corePid))
            return { Verdict::PortTaken, socket };
    }
    const bool allServed = std::all_of(ports.cbegin(), ports.cend(), [&](quint16 port) {
        return std::any_of(sockets.cbegin(), sockets.cend(), [&](const ListeningSocket& socket) {
            return socket.port == port && socket.pids.contains(corePid)
                && socket.servesIpv4Loopback();
        });
    });
    return { allServed ? Verdict::Ready : Verdict::NotYet, {} };
}

} // namespace kestro
