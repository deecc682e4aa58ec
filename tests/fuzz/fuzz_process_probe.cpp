// What the system tells about other processes, as each system's probe reads
// it: /proc/PID/stat, the kernel's socket diagnostics, /proc/net's socket
// tables, /proc/PID/fd links and "ss" on Linux, "ps" and "lsof" on macOS,
// PowerShell, "netstat" and "tasklist" on Windows. The answers name a
// process to end and the program holding a port in a message, so a reading
// is a plain number, a single-line mark or a name without the tool's
// quoting, or nothing; the sockets judged before "Connected" are real ports
// on readable addresses, each the core's or on one of its ports.
//
// Input: one byte choosing the reading ('0' Linux stat, '1' Linux port and
// sockets by "ss", '2' macOS, '3' Windows, '4' the same bytes as a socket
// table, a diagnostics datagram and a descriptor link), then the answers to
// the commands in the order they are run, separated by lines holding only
// "--"; as for the system proxy, '!' starts a failed command's answer.
#include "FinishedTask.h"
#include "ScriptedAnswers.h"

#include "platform/linux/LinuxProcessProbe.h"
#include "platform/macos/MacProcessProbe.h"
#include "platform/windows/WindowsProcessProbe.h"
#include "shared/CorePorts.h"
#include "support/FakeSystemFacts.h"

#include <algorithm>

using namespace kestro;
using fuzz::finished;
using fuzz::require;
using Runner = test::FakeSystemFacts::ScriptedRunner;

namespace {

bool isDecimal(const QString& text)
{
    return !text.isEmpty()
        && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool isOneLine(const QString& text)
{
    return !text.contains(u'\n') && !text.contains(u'\r');
}

// A start mark is compared for equality only, so it must not carry the
// spacing or line ends a tool happens to print around it.
void checkMark(const QString& mark)
{
    require(mark == mark.trimmed() && isOneLine(mark), "a start mark is one trimmed line");
}

// What the launcher judges: a socket at a real port, on an address that
// reads as one (or a wildcard), held by the core or on one of its ports.
void checkSockets(const std::optional<QList<ListeningSocket>>& sockets, const QList<quint16>& ports,
                  qint64 core)
{
    if (!sockets)
        return;
    for (const ListeningSocket& socket : *sockets) {
        require(socket.port != 0, "a socket has a port");
        const bool ofCore = socket.pids.contains(core);
        require(ofCore
                    || (socket.protocol == ListeningSocket::Protocol::Tcp
                        && ports.contains(socket.port)),
                "a socket is the core's, or a TCP listener on one of its ports");
        require(!socket.address.isEmpty(), "a socket has an address");
    }
}

void checkListener(const PortListener& listener, const char* quote)
{
    require(isOneLine(listener.program), "a program name is one line");
    require(!listener.program.contains(QLatin1String(quote)), "a program name is not quoted");
    // The message names what is known: a pid that is no process number (0,
    // or a stray negative one) counts as unknown.
    const QString description = listener.describe();
    require(description.isEmpty() == (listener.program.isEmpty() && listener.pid <= 0),
            "a listener is described exactly when something is known");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::silenceLogs();
    if (size < 1)
        return 0;
    const QByteArray input = fuzz::bytesOf(data + 1, size - 1);
    const QList<QByteArray> answers = fuzz::splitParts(input);
    constexpr quint16 port = kCoreSocksPort;
    Runner runner;
    fuzz::answerInOrder(runner, answers);

    const QList<quint16> ports { kCoreSocksPort, kCoreHttpPort };
    constexpr qint64 core = 41;
    // Modulo 8 keeps the seeds written for four readings ('0' to '3') where
    // they were.
    switch (data[0] % 8) {
    case 0: {
        // The stat file is read whole, not through a command.
        const QString mark = LinuxProcessProbe::parseStartTime(input);
        require(mark.isEmpty() || isDecimal(mark), "a Linux start time is clock ticks");
        break;
    }
    case 1: {
        LinuxProcessProbe probe(runner, QStringLiteral("/nonexistent"));
        checkListener(finished(probe.listenerOn(port)), "\"");
        require(runner.calls.size() == 1, "one command names a port's holder");
        // Without /proc/net the sockets come from the next answer, as "ss".
        checkSockets(finished(probe.listeningSockets(ports, core)), ports, core);
        break;
    }
    case 4: {
        const qsizetype split = input.indexOf('\n');
        const QByteArray link = split < 0 ? input : input.left(split);
        const quint64 inode = LinuxProcessProbe::socketInode(link);
        require(inode == 0 || link == "socket:[" + QByteArray::number(inode) + ']',
                "an inode comes only from a whole socket link");
        for (const auto protocol :
             { ListeningSocket::Protocol::Tcp, ListeningSocket::Protocol::Udp }) {
            const QList<LinuxProcessProbe::TableSocket> table
                = LinuxProcessProbe::parseSocketTable(input, protocol);
            QSet<quint64> inodes;
            for (const LinuxProcessProbe::TableSocket& entry : table) {
                require(entry.inode != 0, "a table socket has an inode");
                require(entry.socket.protocol == protocol, "a table socket keeps its protocol");
                require(entry.socket.pids.isEmpty(), "a table names no process");
                require(ListeningSocket::at(entry.socket.address + QStringLiteral(":1")).port == 1,
                        "a table address reads back");
                if (inodes.size() < 2)
                    inodes.insert(entry.inode);
            }
            checkSockets(LinuxProcessProbe::socketsOf(table, inodes, core, ports), ports, core);
            // The same bytes as a datagram of the kernel's socket diagnostics.
            const LinuxProcessProbe::DiagDatagram datagram
                = LinuxProcessProbe::parseDiagDatagram(input, protocol);
            require(!(datagram.done && datagram.failed), "a dump ends or fails, not both");
            for (const LinuxProcessProbe::TableSocket& entry : datagram.sockets) {
                require(entry.inode != 0 && entry.socket.port != 0, "a diagnosed socket is real");
                require(ListeningSocket::at(entry.socket.address + QStringLiteral(":1")).port == 1,
                        "a diagnosed address reads back");
            }
        }
        break;
    }
    case 2: {
        MacProcessProbe probe(runner);
        checkMark(finished(probe.startMark(1234)));
        checkListener(finished(probe.listenerOn(port)), "\n");
        break;
    }
    default: {
        WindowsProcessProbe probe(runner);
        checkMark(finished(probe.startMark(1234)));
        const PortListener listener = finished(probe.listenerOn(port));
        checkListener(listener, "\"");
        // The image name is asked only for a pid netstat gave.
        const bool askedTasklist = runner.calls.last().first() == QLatin1String("tasklist");
        require(askedTasklist == (listener.pid > 0), "tasklist only for a pid");
        require(listener.pid > 0 || listener.program.isEmpty(), "no name without a pid");
        break;
    }
    }
    return 0;
}
