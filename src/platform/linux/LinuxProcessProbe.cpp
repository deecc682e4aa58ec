#include "platform/linux/LinuxProcessProbe.h"

#include "platform/CommandRunner.h"

#include <QCoroTimer>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <csignal>
#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>
#endif

#ifdef Q_OS_LINUX
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace kestro {

namespace {

void sendSignal(qint64 pid, [[maybe_unused]] int signal)
{
#ifdef Q_OS_UNIX
    if (pid > 0)
        ::kill(static_cast<pid_t>(pid), signal);
#else
    Q_UNUSED(pid);
#endif
}

#ifdef Q_OS_UNIX
constexpr int kTerminate = SIGTERM;
constexpr int kKill = SIGKILL;
#else
constexpr int kTerminate = 15;
constexpr int kKill = 9;
#endif

} // namespace

LinuxProcessProbe::LinuxProcessProbe(CommandRunner& runner, QString procRoot,
                                     DiagLinkFactory diagLink)
    : m_runner(runner)
    , m_procRoot(std::move(procRoot))
    , m_diagLink(std::move(diagLink))
{
}

QString LinuxProcessProbe::parseStartTime(const QByteArray& stat)
{
    const qsizetype nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0)
        return {};
    // After the name: field 3 (state) onwards; the start time is field 22.
    const QList<QByteArray> fields = stat.mid(nameEnd + 1).simplified().split(' ');
    constexpr qsizetype kStartTimeAfterName = 22 - 3;
    if (fields.size() <= kStartTimeAfterName)
        return {};
    // Digits only: the number reader would also take a sign or stop at a
    // NUL byte, and the mark is compared as text.
    const QByteArray& field = fields.at(kStartTimeAfterName);
    const bool digits = !field.isEmpty()
        && std::all_of(field.cbegin(), field.cend(), [](char c) { return c >= '0' && c <= '9'; });
    return digits ? QString::fromLatin1(field) : QString();
}

QCoro::Task<QString> LinuxProcessProbe::startMark(qint64 pid)
{
    if (pid <= 0)
        co_return QString();
    QFile stat(QStringLiteral("%1/%2/stat").arg(m_procRoot).arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        co_return QString();
    // A zombie keeps its stat until reaped; it holds no port and needs no end.
    const QByteArray content = stat.readAll();
    const qsizetype nameEnd = content.lastIndexOf(')');
    if (nameEnd >= 0 && content.mid(nameEnd + 1).trimmed().startsWith('Z'))
        co_return QString();
    co_return parseStartTime(content);
}

QCoro::Task<> LinuxProcessProbe::end(qint64 pid)
{
    const QString mark = co_await startMark(pid);
    if (mark.isEmpty())
        co_return;
    sendSignal(pid, kTerminate);
    for (int waited = 0; waited < 20; ++waited) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        if (co_await startMark(pid) != mark)
            co_return;
    }
    sendSignal(pid, kKill);
}

PortListener LinuxProcessProbe::parseSocketList(const QByteArray& output)
{
    static const QRegularExpression user(QStringLiteral("users:\\(\\(\"([^\"]*)\",pid=(\\d+)"));
    const QRegularExpressionMatch match = user.match(QString::fromUtf8(output));
    if (!match.hasMatch())
        return {};
    // Named in a one-line message: line ends inside the quotes are not kept.
    return PortListener { match.captured(1).simplified(), match.captured(2).toLongLong() };
}

QCoro::Task<PortListener> LinuxProcessProbe::listenerOn(quint16 port)
{
    const QStringList arguments { QStringLiteral("-ltnpH"),
                                  QStringLiteral("sport = :%1").arg(port) };
    const CommandResult result = co_await m_runner.run(QStringLiteral("ss"), arguments);
    co_return result.succeeded() ? parseSocketList(result.standardOutput) : PortListener {};
}

} // namespace kestro

namespace kestro {

QList<ListeningSocket> LinuxProcessProbe::parseListeningSockets(const QByteArray& output,
                                                                const QList<quint16>& ports,
                                                                qint64 pid)
{
    static const QRegularExpression pidField(QStringLiteral(",pid=(\\d+),"));
    QList<ListeningSocket> sockets;
    const QList<QByteArray> lines = output.split('\n');
    for (const QByteArray& line : lines) {
        const QString text = QString::fromUtf8(line);
        // [Netid,] State, Recv-Q, Send-Q, local address:port, peer, users.
        QStringList fields = text.split(u' ', Qt::SkipEmptyParts);
        auto protocol = ListeningSocket::Protocol::Tcp;
        if (!fields.isEmpty() && fields[0] == QLatin1String("udp"))
            protocol = ListeningSocket::Protocol::Udp;
        if (!fields.isEmpty()
            && (fields[0] == QLatin1String("tcp") || fields[0] == QLatin1String("udp")))
            fields.removeFirst();
        const bool tcp = protocol == ListeningSocket::Protocol::Tcp;
        if (fields.size() < 5
            || fields[0] != (tcp ? QLatin1String("LISTEN") : QLatin1String("UNCONN")))
            continue;
        ListeningSocket socket = ListeningSocket::at(fields[3]);
        socket.protocol = protocol;
        if (socket.port == 0)
            continue;
        const qsizetype users = text.indexOf(QLatin1String("users:(("));
        for (QRegularExpressionMatchIterator it
             = pidField.globalMatch(text, std::max<qsizetype>(users, 0));
             users >= 0 && it.hasNext();)
            socket.pids << it.next().captured(1).toLongLong();
        const bool ours = pid > 0 && socket.pids.contains(pid);
        if (ours || (tcp && ports.contains(socket.port)))
            sockets << socket;
    }
    return sockets;
}

namespace {

bool isHex(const QByteArray& text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    });
}

// The kernel prints each 32-bit word of an address as the number its bytes
// make in this machine's order; copying the number back gives the bytes.
void wordBytes(const QByteArray& hex, quint8* bytes)
{
    const quint32 word = hex.toUInt(nullptr, 16);
    std::memcpy(bytes, &word, sizeof word);
}

// "0100007F:2A38" (IPv4) or 32 hex digits and a port (IPv6), as "127.0.0.1"
// or "[::]" and the port; nullopt when it is neither.
std::optional<std::pair<QString, quint16>> tableAddress(const QByteArray& field)
{
    const qsizetype colon = field.indexOf(':');
    if (colon < 0)
        return std::nullopt;
    const QByteArray hex = field.first(colon);
    const QByteArray portHex = field.sliced(colon + 1);
    if (portHex.size() != 4 || !isHex(portHex) || !isHex(hex))
        return std::nullopt;
    const auto port = static_cast<quint16>(portHex.toUInt(nullptr, 16));
    if (hex.size() == 8) {
        quint8 bytes[4];
        wordBytes(hex, bytes);
        return std::pair { QHostAddress(qFromBigEndian<quint32>(bytes)).toString(), port };
    }
    if (hex.size() == 32) {
        Q_IPV6ADDR address;
        for (int word = 0; word < 4; ++word)
            wordBytes(hex.sliced(word * 8, 8), address.c + word * 4);
        return std::pair { u'[' + QHostAddress(address).toString() + u']', port };
    }
    return std::nullopt;
}

// The kernel's TCP_LISTEN and, for UDP, TCP_CLOSE: bound, no peer.
constexpr char kTcpListen[] = "0A";
constexpr char kUdpUnconnected[] = "07";

} // namespace

QList<LinuxProcessProbe::TableSocket>
LinuxProcessProbe::parseSocketTable(const QByteArray& table, ListeningSocket::Protocol protocol)
{
    QList<TableSocket> sockets;
    const QList<QByteArray> lines = table.split('\n');
    for (const QByteArray& line : lines) {
        // sl, local, remote, state, queues, timer, retransmits, uid, timeout,
        // inode; the header line's first field has no colon at its end.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 10 || !fields[0].endsWith(':'))
            continue;
        const bool tcp = protocol == ListeningSocket::Protocol::Tcp;
        if (fields[3] != QByteArray(tcp ? kTcpListen : kUdpUnconnected))
            continue;
        const auto local = tableAddress(fields[1]);
        const auto remote = tableAddress(fields[2]);
        // A UDP socket connected to one peer takes nothing from anyone else.
        if (!local || !remote || local->second == 0 || remote->second != 0)
            continue;
        bool isNumber = false;
        const quint64 inode = fields[9].toULongLong(&isNumber);
        if (!isNumber || inode == 0)
            continue;
        sockets << TableSocket {
            ListeningSocket { local->first, local->second, {}, protocol, false }, inode
        };
    }
    return sockets;
}

quint64 LinuxProcessProbe::socketInode(const QByteArray& linkTarget)
{
    const QByteArray prefix("socket:[");
    if (!linkTarget.startsWith(prefix) || !linkTarget.endsWith(']'))
        return 0;
    const QByteArray digits = linkTarget.mid(prefix.size(), linkTarget.size() - prefix.size() - 1);
    const bool decimal = !digits.isEmpty()
        && std::all_of(digits.cbegin(), digits.cend(), [](char c) { return c >= '0' && c <= '9'; });
    bool fits = false;
    const quint64 inode = decimal ? digits.toULongLong(&fits) : 0;
    return fits ? inode : 0;
}

QList<ListeningSocket> LinuxProcessProbe::socketsOf(const QList<TableSocket>& table,
                                                    const QSet<quint64>& processInodes, qint64 pid,
                                                    const QList<quint16>& ports)
{
    QList<ListeningSocket> sockets;
    for (const TableSocket& entry : table) {
        ListeningSocket socket = entry.socket;
        if (pid > 0 && processInodes.contains(entry.inode)) {
            socket.pids << pid;
        } else if (socket.protocol == ListeningSocket::Protocol::Tcp
                   && ports.contains(socket.port)) {
            socket.heldByOther = true;
        } else {
            continue;
        }
        sockets << socket;
    }
    return sockets;
}

std::optional<QSet<quint64>> LinuxProcessProbe::socketInodesOf(qint64 pid) const
{
    QSet<quint64> inodes;
    if (pid <= 0)
        return inodes;
#ifdef Q_OS_UNIX
    const QByteArray folder
        = QFile::encodeName(QStringLiteral("%1/%2/fd").arg(m_procRoot).arg(pid));
    DIR* fds = ::opendir(folder.constData());
    // Not readable (gone, or not ours to read): the sockets cannot be tied
    // to it here.
    if (!fds)
        return std::nullopt;
    while (const dirent* entry = ::readdir(fds)) {
        if (entry->d_name[0] == '.')
            continue;
        char target[64];
        const QByteArray link = folder + '/' + entry->d_name;
        const ssize_t length = ::readlink(link.constData(), target, sizeof target);
        if (length > 0 && static_cast<size_t>(length) < sizeof target) {
            if (const quint64 inode = socketInode(QByteArray(target, length)))
                inodes.insert(inode);
        }
    }
    ::closedir(fds);
    return inodes;
#else
    return std::nullopt;
#endif
}

LinuxProcessProbe::DiagDatagram
LinuxProcessProbe::parseDiagDatagram(const QByteArray& datagram, ListeningSocket::Protocol protocol)
{
    DiagDatagram result;
#ifdef Q_OS_LINUX
    qsizetype offset = 0;
    while (offset + qsizetype(sizeof(nlmsghdr)) <= datagram.size()) {
        nlmsghdr header;
        std::memcpy(&header, datagram.constData() + offset, sizeof header);
        const qsizetype length = header.nlmsg_len;
        if (length < qsizetype(sizeof header) || length > datagram.size() - offset) {
            result.failed = true;
            return result;
        }
        if (header.nlmsg_type == NLMSG_DONE) {
            // A dump that went wrong part way says so at its end.
            int status = 0;
            if (length >= qsizetype(NLMSG_LENGTH(sizeof status)))
                std::memcpy(&status, datagram.constData() + offset + NLMSG_HDRLEN, sizeof status);
            result.done = status >= 0;
            result.failed = status < 0;
            result.error = std::min(status, 0);
            return result;
        }
        if (header.nlmsg_type == NLMSG_ERROR) {
            result.failed = true;
            if (length >= qsizetype(NLMSG_LENGTH(sizeof(nlmsgerr)))) {
                nlmsgerr error;
                std::memcpy(&error, datagram.constData() + offset + NLMSG_HDRLEN, sizeof error);
                result.error = error.error;
            }
            return result;
        }
        if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY
            || length < qsizetype(NLMSG_LENGTH(sizeof(inet_diag_msg)))) {
            result.failed = true; // nothing that was asked for
            return result;
        }
        inet_diag_msg message;
        std::memcpy(&message, datagram.constData() + offset + NLMSG_HDRLEN, sizeof message);
        const quint16 port = qFromBigEndian(message.id.idiag_sport);
        const quint16 peerPort = qFromBigEndian(message.id.idiag_dport);
        QString address;
        if (message.idiag_family == AF_INET) {
            quint8 bytes[4];
            std::memcpy(bytes, message.id.idiag_src, sizeof bytes);
            address = QHostAddress(qFromBigEndian<quint32>(bytes)).toString();
        } else if (message.idiag_family == AF_INET6) {
            Q_IPV6ADDR bytes;
            std::memcpy(bytes.c, message.id.idiag_src, sizeof bytes.c);
            address = u'[' + QHostAddress(bytes).toString() + u']';
        }
        // A UDP socket connected to one peer takes nothing from anyone else.
        const bool wanted = protocol == ListeningSocket::Protocol::Tcp
            ? message.idiag_state == TCP_LISTEN
            : message.idiag_state == TCP_CLOSE && peerPort == 0;
        if (!address.isEmpty() && port != 0 && message.idiag_inode != 0 && wanted)
            result.sockets << TableSocket { ListeningSocket { address, port, {}, protocol, false },
                                            message.idiag_inode };
        offset += NLMSG_ALIGN(length);
    }
#else
    Q_UNUSED(datagram);
    Q_UNUSED(protocol);
    result.failed = true;
#endif
    return result;
}

#ifdef Q_OS_LINUX
namespace {

// The kernel's own socket diagnostics.
class KernelDiagLink final : public LinuxProcessProbe::DiagLink
{
public:
    KernelDiagLink()
        : m_socket(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG))
    {
        // The kernel answers at once; the bound keeps a stuck answer from
        // stopping the client.
        const timeval timeout { 0, 200000 };
        if (m_socket >= 0)
            ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~KernelDiagLink() override
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    KernelDiagLink(const KernelDiagLink&) = delete;
    KernelDiagLink& operator=(const KernelDiagLink&) = delete;

    bool isOpen() const { return m_socket >= 0; }

    bool ask(quint8 family, quint8 protocol, quint32 states) override
    {
        struct
        {
            nlmsghdr header;
            inet_diag_req_v2 request;
        } ask {};
        ask.header.nlmsg_len = sizeof ask;
        ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        ask.request.sdiag_family = family;
        ask.request.sdiag_protocol = protocol;
        ask.request.idiag_states = states;
        sockaddr_nl kernel {};
        kernel.nl_family = AF_NETLINK;
        return ::sendto(m_socket, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel),
                        sizeof kernel)
            == ssize_t(sizeof ask);
    }

    QByteArray receive() override
    {
        const ssize_t got = ::recv(m_socket, m_buffer.data(), size_t(m_buffer.size()), 0);
        return got > 0 ? m_buffer.first(got) : QByteArray();
    }

private:
    int m_socket;
    QByteArray m_buffer { 64 * 1024, Qt::Uninitialized };
};

} // namespace
#endif

std::optional<QList<LinuxProcessProbe::TableSocket>> LinuxProcessProbe::readSockDiag(DiagLink& link)
{
#ifdef Q_OS_LINUX
    struct Dump
    {
        quint8 family;
        quint8 protocol;
        quint32 states;
        ListeningSocket::Protocol kind;
    };
    // IPv4 first for both protocols: an IPv6 dump refused as unknown then
    // means no IPv6, not a protocol the kernel cannot tell about at all.
    const Dump dumps[] = {
        { AF_INET, IPPROTO_TCP, 1u << TCP_LISTEN, ListeningSocket::Protocol::Tcp },
        { AF_INET, IPPROTO_UDP, 1u << TCP_CLOSE, ListeningSocket::Protocol::Udp },
        { AF_INET6, IPPROTO_TCP, 1u << TCP_LISTEN, ListeningSocket::Protocol::Tcp },
        { AF_INET6, IPPROTO_UDP, 1u << TCP_CLOSE, ListeningSocket::Protocol::Udp },
    };
    QList<TableSocket> sockets;
    for (const Dump& dump : dumps) {
        if (!link.ask(dump.family, dump.protocol, dump.states))
            return std::nullopt;
        QList<TableSocket> found;
        for (bool done = false; !done;) {
            const QByteArray answer = link.receive();
            const DiagDatagram datagram = answer.isEmpty() ? DiagDatagram { {}, false, true, 0 }
                                                           : parseDiagDatagram(answer, dump.kind);
            if (datagram.failed) {
                // A kernel without IPv6 has no handler for the family; any
                // other failure hides sockets that may be there, among them
                // a listener open to the network.
                if (dump.family == AF_INET6 && datagram.error == -ENOENT)
                    break;
                return std::nullopt;
            }
            found << datagram.sockets;
            done = datagram.done;
        }
        sockets << found;
    }
    return sockets;
#else
    Q_UNUSED(link);
    return std::nullopt;
#endif
}

std::optional<QList<LinuxProcessProbe::TableSocket>> LinuxProcessProbe::readSockDiag() const
{
    if (m_diagLink) {
        const std::unique_ptr<DiagLink> link = m_diagLink();
        return link ? readSockDiag(*link) : std::nullopt;
    }
#ifdef Q_OS_LINUX
    // A /proc of a test's own is read as files: the kernel's answer would be
    // this machine's.
    if (m_procRoot != QLatin1String("/proc"))
        return std::nullopt;
    KernelDiagLink link;
    if (!link.isOpen())
        return std::nullopt;
    return readSockDiag(link);
#else
    return std::nullopt;
#endif
}

std::optional<QList<LinuxProcessProbe::TableSocket>> LinuxProcessProbe::readProcTables() const
{
    struct Table
    {
        const char* name;
        ListeningSocket::Protocol protocol;
    };
    const Table tables[] = { { "tcp", ListeningSocket::Protocol::Tcp },
                             { "tcp6", ListeningSocket::Protocol::Tcp },
                             { "udp", ListeningSocket::Protocol::Udp },
                             { "udp6", ListeningSocket::Protocol::Udp } };
    QList<TableSocket> sockets;
    for (const Table& table : tables) {
        QFile file(m_procRoot + QStringLiteral("/net/") + QLatin1String(table.name));
        if (!file.open(QIODevice::ReadOnly)) {
            // Without IPv6 (or UDP) the kernel has no such table; without the
            // IPv4 TCP one there is no /proc/net to read at all.
            if (qstrcmp(table.name, "tcp") == 0)
                return std::nullopt;
            continue;
        }
        sockets << parseSocketTable(file.readAll(), table.protocol);
    }
    return sockets;
}

QCoro::Task<std::optional<QList<ListeningSocket>>>
LinuxProcessProbe::listeningSockets(QList<quint16> ports, qint64 pid)
{
    // Asked of the kernel, no process to start: its socket diagnostics walk
    // only the sockets asked for (~0.1 ms a look); /proc/net/tcp walks every
    // slot of the connection table (~1.3 ms a file on a test machine), so it
    // is the second way. The sockets first, the process's descriptors after:
    // a socket is in the descriptor table from its creation, before it can
    // listen, so one that listens in the tables is already found among the
    // descriptors.
    std::optional<QList<TableSocket>> table = readSockDiag();
    if (!table)
        table = readProcTables();
    const std::optional<QSet<quint64>> inodes
        = table ? socketInodesOf(pid) : std::optional<QSet<quint64>>();
    if (table && inodes)
        co_return socketsOf(*table, *inodes, pid, ports);
    // All sockets, filtered here: no filter expression to get wrong. ss
    // names the processes of this user without root, which covers our core.
    const QStringList arguments { QStringLiteral("-Hltunp") };
    const CommandResult result = co_await m_runner.run(QStringLiteral("ss"), arguments);
    if (!result.succeeded())
        co_return std::nullopt;
    co_return parseListeningSockets(result.standardOutput, ports, pid);
}

} // namespace kestro
