#pragma once

#include "platform/OsKind.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace kestro {

class CommandRunner;

// A program listening on a local port, as far as the system tells.
struct PortListener
{
    QString program; // empty when the system does not say
    qint64 pid = 0;

    // "v2ray (1234)", "v2ray", or empty when nothing is known.
    QString describe() const;
};

// A socket others could send to: a listening TCP socket, or a UDP socket
// bound and not connected to one peer. The local address it is bound to, as
// the system writes it ("127.0.0.1", "0.0.0.0", "::", "*"), and the
// processes holding it (empty when the system does not say, e.g. another
// user's process).
struct ListeningSocket
{
    enum class Protocol { Tcp, Udp };

    QString address;
    quint16 port = 0;
    QList<qint64> pids;
    Protocol protocol = Protocol::Tcp;
    // The system told that the process asked about does not hold it, without
    // naming who does: no holder to wait for, another process has it.
    bool heldByOther = false;

    // From "ADDRESS:PORT" as the systems print it ("[::]:10808", "*:10808");
    // port 0 when there is no port.
    static ListeningSocket at(const QString& localAddress);

    // Only this device can reach it: a loopback address, never a wildcard.
    bool isLoopbackOnly() const;
    // Reachable as 127.0.0.1, where the system proxy points.
    bool servesIpv4Loopback() const;

    friend bool operator==(const ListeningSocket&, const ListeningSocket&) = default;
};

// What the operating system tells about other processes: enough to recognise
// a core an earlier run left behind, end it, and name who holds a port.
class ProcessProbe
{
public:
    virtual ~ProcessProbe() = default;

    // A text that changes when the pid is reused (the process's start time in
    // the system's own words); empty when no such process runs.
    virtual QCoro::Task<QString> startMark(qint64 pid) = 0;
    // Asks the process to end, waits a moment, then forces it.
    virtual QCoro::Task<> end(qint64 pid) = 0;
    // Who listens on a TCP port of this machine; empty when unknown.
    virtual QCoro::Task<PortListener> listenerOn(quint16 port) = 0;
    // Every listening TCP socket on these ports, on any address and of any
    // process, and every socket the process `pid` listens or receives on, at
    // any port (its TCP listeners and, where the system tells, its UDP
    // sockets); nullopt when the system could not be asked.
    virtual QCoro::Task<std::optional<QList<ListeningSocket>>>
    listeningSockets(QList<quint16> ports, qint64 pid) = 0;

    static std::unique_ptr<ProcessProbe> create(OsKind os, CommandRunner& runner);
};

} // namespace kestro
