#pragma once

#include "platform/ProcessProbe.h"

#include <QList>

namespace kestro {

// Whether the core we started serves its ports, and only to this device,
// judged from the sockets the system lists as listening. The verdict needs
// nothing of the core's configuration, only who listens where.
struct CoreReadiness
{
    enum class Verdict {
        NotYet, // some port is not yet held by the core on 127.0.0.1
        Ready, // every port held by the core, on loopback addresses only
        BeyondThisDevice, // the core listens (any port, TCP or UDP) where others reach
        PortTaken, // another process holds one of the ports
    };

    Verdict verdict = Verdict::NotYet;
    // The socket behind a refusal; with NotYet, an unnamed holder of a port,
    // which counts as taken when it is still there at the deadline.
    ListeningSocket socket;

    static CoreReadiness judge(const QList<ListeningSocket>& sockets, qint64 corePid,
                               const QList<quint16>& ports);
};

} // namespace kestro
