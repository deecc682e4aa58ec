#pragma once

#include "platform/ProcessProbe.h"

#include <QList>
#include <QString>

#include <optional>

namespace kestro {

// Whether the core we started serves its ports, and only to this device,
// judged from the sockets the system lists as listening.
struct CoreReadiness
{
    enum class Verdict {
        NotYet, // some port is not yet held by the core on 127.0.0.1
        Ready, // every port held by the core, on loopback addresses only
        BeyondThisDevice, // the core listens (any port, TCP or UDP) where others reach
        PortTaken, // another process holds one of the ports
    };

    // Ports from `first` to `last`, both included.
    struct PortRange
    {
        quint16 first = 0;
        quint16 last = 0;
        bool contains(quint16 port) const { return port >= first && port <= last; }
        friend bool operator==(const PortRange&, const PortRange&) = default;
    };

    Verdict verdict = Verdict::NotYet;
    // The socket behind a refusal; with NotYet, an unnamed holder of a port,
    // which counts as taken when it is still there at the deadline.
    ListeningSocket socket;

    // The ports the configuration's inbounds receive on, in every spelling
    // the core reads (inbounds, the older inbound and inboundDetour, any
    // letter case; a port as a number, a text or a range). nullopt when any
    // part of that cannot be read: then nothing is known of where it
    // receives.
    static std::optional<QList<PortRange>> inboundPorts(const QString& configuration);

    // `receivingPorts`: where the core receives, from its configuration. A
    // UDP socket of the core elsewhere is one it sends from (an outbound
    // dial binds the wildcard address at a port the system picks, and
    // answers come back to it), so only its TCP listeners and its UDP
    // sockets at these ports and the core ports count as open to others;
    // nullopt: every UDP socket counts.
    static CoreReadiness
    judge(const QList<ListeningSocket>& sockets, qint64 corePid, const QList<quint16>& ports,
          const std::optional<QList<PortRange>>& receivingPorts = std::nullopt);
};

} // namespace kestro
