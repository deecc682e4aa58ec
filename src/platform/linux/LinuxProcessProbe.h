#pragma once

#include "platform/ProcessProbe.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

namespace kestro {

class CommandRunner;

// /proc for start times; the kernel's socket diagnostics (else /proc/net's
// tables) for listening sockets, tied to processes through /proc/PID/fd;
// signals to end; "ss" for who holds a port (and for the sockets when
// neither can be read).
class LinuxProcessProbe final : public ProcessProbe
{
public:
    // One conversation with the kernel's socket diagnostics: a dump asked
    // for, then its answer read a datagram at a time.
    class DiagLink
    {
    public:
        virtual ~DiagLink() = default;
        // Whether the request went out.
        virtual bool ask(quint8 family, quint8 protocol, quint32 states) = 0;
        // The next datagram of the answer; empty when none came in time or
        // the read failed.
        virtual QByteArray receive() = 0;
    };
    using DiagLinkFactory = std::function<std::unique_ptr<DiagLink>()>;

    // Where /proc is; tests point it at a folder of their own. `diagLink`:
    // how the socket diagnostics are asked; null: the kernel's, with the
    // real /proc only (a /proc of a test's own is read as files).
    explicit LinuxProcessProbe(CommandRunner& runner, QString procRoot = QStringLiteral("/proc"),
                               DiagLinkFactory diagLink = {});

    QCoro::Task<QString> startMark(qint64 pid) override;
    QCoro::Task<> end(qint64 pid) override;
    QCoro::Task<PortListener> listenerOn(quint16 port) override;
    QCoro::Task<std::optional<QList<ListeningSocket>>> listeningSockets(QList<quint16> ports,
                                                                        qint64 pid) override;

    // A socket of one of the /proc/net tables, with the inode that ties it to
    // the processes holding it.
    struct TableSocket
    {
        ListeningSocket socket;
        quint64 inode = 0;
    };

    // Field 22 of /proc/PID/stat (start time in clock ticks since boot); the
    // command name in field 2 may hold spaces and parentheses.
    static QString parseStartTime(const QByteArray& stat);
    // "ss -ltnpH" output: the first users:(("NAME",pid=N,...)) entry.
    static PortListener parseSocketList(const QByteArray& output);
    // "ss -Hltunp" output: every TCP listener on one of the ports, and every
    // TCP listener and unconnected UDP socket of `pid`, with the pids ss
    // names (none for another user's process).
    static QList<ListeningSocket> parseListeningSockets(const QByteArray& output,
                                                        const QList<quint16>& ports, qint64 pid);
    // One datagram of a NETLINK_SOCK_DIAG dump: its sockets (TCP listeners,
    // UDP sockets without a peer) with their inodes, and whether the dump
    // ended there or failed. Anything that does not read as the kernel
    // writes it ends the dump as failed.
    struct DiagDatagram
    {
        QList<TableSocket> sockets;
        bool done = false;
        bool failed = false;
        // The kernel's error number when it answered with an error (negative, as it sends it).
        int error = 0;
    };
    static DiagDatagram parseDiagDatagram(const QByteArray& datagram,
                                          ListeningSocket::Protocol protocol);
    // One of /proc/net/tcp, tcp6, udp, udp6: the TCP listeners, or the UDP
    // sockets not connected to a peer, with their inodes. Lines that do not
    // read as the kernel writes them are skipped.
    static QList<TableSocket> parseSocketTable(const QByteArray& table,
                                               ListeningSocket::Protocol protocol);
    // The inode of a /proc/PID/fd link's target, "socket:[INODE]"; 0 for
    // anything else.
    static quint64 socketInode(const QByteArray& linkTarget);
    // The sockets of the tables that concern a start: those of the process
    // (their inode among `processInodes`), and the TCP listeners of others on
    // the ports, marked as held by another.
    static QList<ListeningSocket> socketsOf(const QList<TableSocket>& table,
                                            const QSet<quint64>& processInodes, qint64 pid,
                                            const QList<quint16>& ports);

    // Every TCP listener and UDP socket without a peer, IPv4 and IPv6, as
    // the socket diagnostics tell over `link`. nullopt when any dump fails,
    // except an IPv6 one the kernel refuses for want of IPv6 (ENOENT): a
    // timeout, a malformed answer or any other error leaves it unknown.
    static std::optional<QList<TableSocket>> readSockDiag(DiagLink& link);

private:
    std::optional<QList<TableSocket>> readSockDiag() const;
    std::optional<QList<TableSocket>> readProcTables() const;
    std::optional<QSet<quint64>> socketInodesOf(qint64 pid) const;

    CommandRunner& m_runner;
    QString m_procRoot;
    DiagLinkFactory m_diagLink;
};

} // namespace kestro
