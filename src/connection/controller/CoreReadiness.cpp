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
    for (const ListeningSocket& socket : sockets) {
        if (onOurPorts(socket) && !socket.pids.isEmpty() && !socket.pids.contains(corePid))
            return { Verdict::PortTaken, socket };
    }
    // A socket the system names no process for is ambiguous: "ss" lists the
    // sockets after it has mapped the processes, so the core's own socket,
    // opened in between, shows without a holder once. Another look settles
    // it; one that stays unnamed belongs to another user's process.
    const auto unnamed
        = std::find_if(sockets.cbegin(), sockets.cend(), [&](const ListeningSocket& socket) {
              return onOurPorts(socket) && socket.pids.isEmpty();
          });
    if (unnamed != sockets.cend())
        return { Verdict::NotYet, *unnamed };
    const bool allServed = std::all_of(ports.cbegin(), ports.cend(), [&](quint16 port) {
        return std::any_of(sockets.cbegin(), sockets.cend(), [&](const ListeningSocket& socket) {
            return socket.port == port && socket.pids.contains(corePid)
                && socket.servesIpv4Loopback();
        });
    });
    return { allServed ? Verdict::Ready : Verdict::NotYet, {} };
}

} // namespace kestro
