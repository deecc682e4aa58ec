#include "connection/controller/CoreReadiness.h"

#include <algorithm>

namespace kestro {

CoreReadiness CoreReadiness::judge(const QList<ListeningSocket>& sockets, qint64 corePid,
                                   const QList<quint16>& ports)
{
    // Only TCP listeners count as holding a port: the core's check before
    // its start and the system proxy are about TCP.
    const auto holdsOurPort = [&ports](const ListeningSocket& socket) {
        return socket.protocol == ListeningSocket::Protocol::Tcp && ports.contains(socket.port);
    };
    // Refusals first: a core that also opened 0.0.0.0 is not made acceptable
    // by the loopback socket beside it. Any port and either protocol: an
    // inbound the configuration adds beside ours is as open a proxy.
    for (const ListeningSocket& socket : sockets) {
        if (socket.pids.contains(corePid) && !socket.isLoopbackOnly())
            return { Verdict::BeyondThisDevice, socket };
    }
    for (const ListeningSocket& socket : sockets) {
        const bool another
            = socket.heldByOther || (!socket.pids.isEmpty() && !socket.pids.contains(corePid));
        if (holdsOurPort(socket) && another)
            return { Verdict::PortTaken, socket };
    }
    // A socket the system names no process for is ambiguous: "ss" lists the
    // sockets after it has mapped the processes, so the core's own socket,
    // opened in between, shows without a holder once. Another look settles
    // it; one that stays unnamed belongs to another user's process.
    const auto unnamed
        = std::find_if(sockets.cbegin(), sockets.cend(), [&](const ListeningSocket& socket) {
              return holdsOurPort(socket) && socket.pids.isEmpty() && !socket.heldByOther;
          });
    if (unnamed != sockets.cend())
        return { Verdict::NotYet, *unnamed };
    const bool allServed = std::all_of(ports.cbegin(), ports.cend(), [&](quint16 port) {
        return std::any_of(sockets.cbegin(), sockets.cend(), [&](const ListeningSocket& socket) {
            return holdsOurPort(socket) && socket.port == port && socket.pids.contains(corePid)
                && socket.servesIpv4Loopback();
        });
    });
    return { allServed ? Verdict::Ready : Verdict::NotYet, {} };
}

} // namespace kestro
