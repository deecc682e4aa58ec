/*
 * Checks how running processes are recognised, how the holders of ports are found and how
 * processes are ended, on Linux, macOS and Windows. Most tests feed canned input to a probe or
 * parser: command output through the fake runner, netlink datagrams through ScriptedDiagLink, or a
 * /proc tree built in a temporary folder. Results are flattened into short strings and compared
 * with the expected text of a data row. The last test uses real processes and sockets instead. The
 * code needs the Linux netlink headers, but the macOS and Windows probes run here too, as they see
 * only the runner.
 */
#include "connection/core/CorePidFile.h"
#include "platform/ProcessCommandRunner.h"
#include "platform/linux/LinuxProcessProbe.h"
#include "platform/macos/MacProcessProbe.h"
#include "platform/windows/WindowsProcessProbe.h"
#include "support/FakeSystemFacts.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <QtEndian>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace kestro;
using namespace kestro::test;

// QTest carries column values in QVariant, so these two types need a metatype before addColumn()
// and QFETCH can use them. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(kestro::OsKind)
Q_DECLARE_METATYPE(kestro::CommandResult)

namespace {

// A command that started, exited with 0, printed this output and wrote nothing to its error
// stream. Failures are written out as CommandResult values in the rows instead.
CommandResult printed(const QByteArray& output)
{
    return CommandResult { true, 0, output, {} };
}

// "address:port=pid+pid" per socket, ";" between them; "/udp" after a UDP
// socket's port, "=other" for a socket known to be another process's.
QString describe(const std::optional<QList<ListeningSocket>>& sockets)
{
    // No answer and an empty answer must stay apart: nullopt becomes "unknown", while a list
    // without sockets becomes an empty string.
    if (!sockets)
        return QStringLiteral("unknown");
    QStringList parts;
    for (const ListeningSocket& socket : *sockets) {
        QStringList pids;
        for (const qint64 pid : socket.pids)
            pids << QString::number(pid);
        if (socket.heldByOther)
            pids << QStringLiteral("other");
        // The order of the list is kept, so a comparison with this text also checks the order. A
        // scope such as "%lo" in the address is not taken for a place marker by the later arg()
        // calls, because no digit follows the percent sign.
        parts << QStringLiteral("%1:%2%3=%4")
                     .arg(socket.address)
                     .arg(socket.port)
                     .arg(socket.protocol == ListeningSocket::Protocol::Udp ? QStringLiteral("/udp")
                                                                            : QString())
                     .arg(pids.join(u'+'));
    }
    return parts.join(u';');
}

// The kernel's socket tables as a little-endian machine prints them.
const QByteArray kTcpHeader
    = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
      "timeout inode\n";
QByteArray tableLine(const char* local, const char* remote, const char* state, const char* inode)
{
    return QByteArray("   0: ") + local + ' ' + remote + ' ' + state
        + " 00000000:00000000 00:00000000 00000000  1000        0 " + inode
        + " 1 0000000046441ac6 100 0 0 10 0\n";
}
// The remote side of a socket without a peer, as listeners and unconnected UDP sockets have it.
const char kAny4[] = "00000000:0000";
// The same for IPv6, whose addresses take four words, or 32 digits.
const char kAny6[] = "00000000000000000000000000000000:0000";

// Messages of a socket diagnostics dump, as the kernel writes them.
QByteArray diagMessage(quint8 family, quint8 state, const QByteArray& address, quint16 port,
                       quint16 peerPort, quint32 inode)
{
    // Zeroed first, so the peer address and the fields not set below are zero and an IPv4 address
    // leaves the rest of its 16-byte slot empty.
    inet_diag_msg body {};
    body.idiag_family = family;
    body.idiag_state = state;
    // Ports travel in network byte order in these messages, unlike the inode, which stays in the
    // machine's own order.
    body.id.idiag_sport = qToBigEndian(port);
    body.id.idiag_dport = qToBigEndian(peerPort);
    // Copies as many bytes as the caller gives: 4 for IPv4 or 16 for IPv6. The slot holds 16, so a
    // longer address must not be passed.
    std::memcpy(body.id.idiag_src, address.constData(), size_t(address.size()));
    body.idiag_inode = inode;
    nlmsghdr header {};
    // The length covers header and body, 16 + 72 = 88 bytes. That is a multiple of 4, the netlink
    // alignment, so messages can be joined into one datagram without padding.
    header.nlmsg_len = NLMSG_LENGTH(sizeof body);
    header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    return QByteArray(reinterpret_cast<const char*>(&header), sizeof header)
        + QByteArray(reinterpret_cast<const char*>(&body), sizeof body);
}
// The end of a dump (NLMSG_DONE) or an error (NLMSG_ERROR), with the
// kernel's status: 0, or a negative error number.
QByteArray diagEnd(quint16 type, int status)
{
    nlmsghdr header {};
    // The two endings differ in size: an error carries a whole nlmsgerr, 16 + 20 = 36 bytes, the
    // end of a dump just the status, 16 + 4 = 20 bytes.
    header.nlmsg_len = NLMSG_LENGTH(type == NLMSG_ERROR ? sizeof(nlmsgerr) : sizeof status);
    header.nlmsg_type = type;
    QByteArray message(reinterpret_cast<const char*>(&header), sizeof header);
    if (type == NLMSG_ERROR) {
        // The header of the failed request that nlmsgerr also holds stays zero; only the status is
        // filled in.
        nlmsgerr error {};
        error.error = status;
        return message + QByteArray(reinterpret_cast<const char*>(&error), sizeof error);
    }
    return message + QByteArray(reinterpret_cast<const char*>(&status), sizeof status);
}
// The end of a dump that went well. Tests append it to the last datagram, or send it alone for a
// dump without sockets.
const QByteArray kDiagDone = diagEnd(NLMSG_DONE, 0);

// Socket diagnostics that answer each dump with the datagrams the test
// wrote for it ("tcp4", "udp4", "tcp6", "udp6"); an empty one is a read
// that timed out.
class ScriptedDiagLink final : public LinuxProcessProbe::DiagLink
{
public:
    // The scripts are keyed by protocol and IP version. A key left out acts like an empty list, a
    // dump that times out at once.
    explicit ScriptedDiagLink(QHash<QString, QByteArrayList> answers)
        : m_answers(std::move(answers))
    {
    }
    // Picks the script for this dump and reports the request as sent. The last argument is
    // ignored, so the script alone decides what comes back.
    bool ask(quint8 family, quint8 protocol, quint32) override
    {
        const QString dump
            = (protocol == IPPROTO_TCP ? QStringLiteral("tcp") : QStringLiteral("udp"))
            + (family == AF_INET6 ? QStringLiteral("6") : QStringLiteral("4"));
        // Replaces what an earlier dump left unread, so datagrams of one dump never run into the
        // next. The script itself stays whole and can be asked for again.
        m_pending = m_answers.value(dump);
        return true;
    }
    QByteArray receive() override
    {
        // Gives one datagram per call. Once they are used up the result is empty, which the probe
        // has to take as a timeout, not as the end of the dump.
        return m_pending.isEmpty() ? QByteArray() : m_pending.takeFirst();
    }

private:
    // What to answer for each dump; not changed after construction.
    QHash<QString, QByteArrayList> m_answers;
    // The datagrams of the latest ask() that receive() has not handed out yet.
    QByteArrayList m_pending;
};

} // namespace

// Each test builds its own fakes, so the tests share no state and can run alone. Where sockets are
// listed from scripted data, the core is pid 41 and the ports asked about are 10808 and 10809;
// other pids and ports in the rows are there to be told apart from these.
class TestProcessProbe : public QObject
{
    Q_OBJECT
private slots:
    // The pid file's rule: only the very process that was recorded matches.
    void recordMatchesOnlyItsOwnProcess_data()
    {
        QTest::addColumn<qint64>("pid");
        QTest::addColumn<QString>("recorded");
        QTest::addColumn<QString>("observed");
        QTest::addColumn<bool>("ours");
        QTest::newRow("same start") << qint64(4242) << "123456"
                                    << "123456" << true;
        QTest::newRow("pid reused later") << qint64(4242) << "123456"
                                          << "987654" << false;
        // An empty observed mark means that no process with that pid was found.
        QTest::newRow("no such process") << qint64(4242) << "123456"
                                         << "" << false;
        // The two marks are equal here, both empty, yet this must not count as a match: without a
        // recorded start nothing shows that the process is the same one.
        QTest::newRow("nothing recorded") << qint64(4242) << ""
                                          << "" << false;
        // Equal marks do not help when the pid itself is not valid.
        QTest::newRow("no pid") << qint64(0) << "123456"
                                << "123456" << false;
    }
    void recordMatchesOnlyItsOwnProcess()
    {
        QFETCH(qint64, pid);
        QFETCH(QString, recorded);
        QFETCH(QString, observed);
        QFETCH(bool, ours);
        // The outer parentheses are needed: without them the preprocessor would split the braced
        // initialiser at its commas and see too many macro arguments.
        QCOMPARE(
            (CoreRecord { pid, recorded, QStringLiteral("/x/kvp") }.isStillRunningAs(observed)),
            ours);
    }

    void pidFileRoundTripsAndShrugsOffBrokenContent_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("readable");
        // Empty content means that the file is left as write() made it, so this row is the round
        // trip. The other rows overwrite the file.
        QTest::newRow("written by us") << QByteArray() << true;
        QTest::newRow("garbage") << QByteArray("\x01\x02not json") << false;
        // A number in quotes is refused, not converted.
        QTest::newRow("pid as text") << QByteArray(R"({"pid":"12","start":"1"})") << false;
        QTest::newRow("negative pid") << QByteArray(R"({"pid":-5,"start":"1"})") << false;
        // Cut to a whole number, these would name some other process.
        QTest::newRow("pid with a fraction") << QByteArray(R"({"pid":777.5,"start":"1"})") << false;
        // 1e19 is above the largest signed 64-bit number, about 9.22e18, so it does not fit the
        // qint64 that holds a pid.
        QTest::newRow("pid beyond 64 bits") << QByteArray(R"({"pid":1e19,"start":"1"})") << false;
        // A pid without a start mark could not be told from a later process with the same number,
        // so the whole record is refused.
        QTest::newRow("no start") << QByteArray(R"({"pid":12})") << false;
        // Valid JSON, but not the object that the reader expects.
        QTest::newRow("array") << QByteArray("[12, \"1\"]") << false;
    }
    void pidFileRoundTripsAndShrugsOffBrokenContent()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, readable);
        QTemporaryDir dir;
        // The "run" folder does not exist in the new temporary folder, so write() can succeed only
        // if the folder gets created on the way.
        const CorePidFile file(dir.filePath(QStringLiteral("run/kestro-core.pid")));
        const CoreRecord record { 777, QStringLiteral("Tue Dec 15 22:15:36 2026"),
                                  QStringLiteral("/opt/kestro/kvp") };
        QVERIFY(file.write(record));
        // write() runs first in each case, so the broken content replaces a good file at the same
        // path. The QFile closes at the end of this block, which flushes its bytes before read()
        // opens the file.
        if (!content.isEmpty()) {
            QFile raw(file.path());
            QVERIFY(raw.open(QIODevice::WriteOnly | QIODevice::Truncate));
            raw.write(content);
        }
        // Broken content must come back as no record at all, never as one with some fields filled
        // in.
        const auto read = file.read();
        QCOMPARE(read.has_value(), readable);
        if (read) {
            QCOMPARE(read->pid, record.pid);
            QCOMPARE(read->startMark, record.startMark);
            QCOMPARE(read->program, record.program);
        }
        // After remove() there is nothing to read, whether the file held a good record or a broken
        // one.
        file.remove();
        QVERIFY(!file.read());
        QVERIFY(!CorePidFile(QString()).write(record)); // no runtime folder: nothing written
    }

    void linuxStartTimeFromStat_data()
    {
        QTest::addColumn<QByteArray>("stat");
        QTest::addColumn<QString>("start");
        // What follows the state letter in /proc/<pid>/stat. The letter is field 3, the numbers 1
        // to 18 are fields 4 to 21, and 424242 is field 22, the start time. The numbers after it
        // show that the parser does not simply take the last one.
        const QByteArray tail(" 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 424242 20 21");
        QTest::newRow("plain") << QByteArray("1234 (kvp) S") + tail << "424242";
        // The process name may itself hold spaces and parentheses, so fields can be counted only
        // from the last ")". Counting from the first one would be off by two words here.
        QTest::newRow("name with spaces and parens")
            << QByteArray("1234 (a) b (c) S") + tail << "424242";
        // Too few fields give an empty mark, not the last number found.
        QTest::newRow("truncated") << QByteArray("1234 (kvp) S 1 2 3") << "";
        QTest::newRow("no name") << QByteArray("garbage") << "";
        QTest::newRow("not a number")
            << QByteArray("1 (k) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 x 20") << "";
        // Qt's number parsing accepts a leading "+", so text like this needs a check of its own:
        // the kernel prints digits only.
        QTest::newRow("signed") << QByteArray(
            "1 (k) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 +42 20")
                                << "";
        // The length is given because a QByteArray made from a plain literal would end at the NUL.
        // All 60 bytes reach the parser, which must refuse "42\0x" and not stop at 42.
        QTest::newRow("NUL inside")
            << QByteArray("1 (k) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 42\0x 20", 60)
            << "";
    }
    void linuxStartTimeFromStat()
    {
        QFETCH(QByteArray, stat);
        QFETCH(QString, start);
        QCOMPARE(LinuxProcessProbe::parseStartTime(stat), start);
    }

    // Who holds a port, in each system's own words.
    void portHolderPerSystem_data()
    {
        QTest::addColumn<OsKind>("os");
        // The outputs are used up in order, one for each command the probe runs.
        QTest::addColumn<QList<QByteArray>>("outputs");
        QTest::addColumn<QString>("holder");
        QTest::addColumn<QString>("firstCommand");
        using Outputs = QList<QByteArray>;
        QTest::newRow("linux")
            << OsKind::Linux
            << Outputs { "LISTEN 0      4096       127.0.0.1:10809      0.0.0.0:*    "
                         "users:((\"v2ray\",pid=1234,fd=7))\n" }
            << "v2ray (1234)"
            << "ss -ltnpH sport = :10809";
        // Without the right to look into the other process, ss leaves out the users part. The port
        // is taken, but no holder can be named, so the description is empty.
        QTest::newRow("linux, another user's process")
            << OsKind::Linux << Outputs { "LISTEN 0 4096 127.0.0.1:10809 0.0.0.0:*\n" } << ""
            << "ss -ltnpH sport = :10809";
        // lsof prints one field per line, with its kind as the first letter: "p" for the pid, "c"
        // for the command name.
        QTest::newRow("mac") << OsKind::MacOS << Outputs { "p812\ncprivoxy\n" } << "privoxy (812)"
                             << "lsof -nP -iTCP:10809 -sTCP:LISTEN -Fpc";
        // A control character inside the name becomes a space so that the description stays on one
        // line, while the one at the end of the line is dropped.
        QTest::newRow("mac, a carriage return inside the name")
            << OsKind::MacOS << Outputs { "p812\ncpriv\roxy\r\n" } << "priv oxy (812)"
            << "lsof -nP -iTCP:10809 -sTCP:LISTEN -Fpc";
        QTest::newRow("mac nothing") << OsKind::MacOS << Outputs { "" } << ""
                                     << "lsof -nP -iTCP:10809 -sTCP:LISTEN -Fpc";
        // Two commands are needed here: netstat gives the pid and a second one the name for it, as
        // quoted CSV. The first output also holds another port and an established connection on
        // the same port, neither of which is the listener.
        QTest::newRow("windows")
            << OsKind::Windows
            << Outputs { "\r\nActive Connections\r\n\r\n  Proto  Local Address  Foreign Address  "
                         "State  PID\r\n"
                         "  TCP    0.0.0.0:135    0.0.0.0:0    LISTENING    900\r\n"
                         "  TCP    127.0.0.1:10809    0.0.0.0:0    LISTENING    5150\r\n"
                         "  TCP    127.0.0.1:10809    127.0.0.1:50000    ESTABLISHED    5150\r\n",
                         "\"clash.exe\",\"5150\",\"Console\",\"1\",\"20,112 K\"\r\n" }
            << "clash.exe (5150)"
            << "netstat -ano -p TCP";
        // The quoted name runs across a line end, so splitting the output into lines before
        // reading the quotes would cut it. The CR and LF together become one space.
        QTest::newRow("windows, a line end inside the quoted name")
            << OsKind::Windows
            << Outputs { "  TCP    127.0.0.1:10809    0.0.0.0:0    LISTENING    5150\r\n",
                         "\"clash\r\n.exe\",\"5150\"\r\n" }
            << "clash .exe (5150)"
            << "netstat -ano -p TCP";
        // The same for ss: the name contains a line feed, and the pid after it must still be
        // found.
        QTest::newRow("linux, a line end inside the quoted name")
            << OsKind::Linux
            << Outputs { "LISTEN 0 4096 127.0.0.1:10809 0.0.0.0:* "
                         "users:((\"v2\nray\",pid=1234,fd=7))\n" }
            << "v2 ray (1234)"
            << "ss -ltnpH sport = :10809";
        // The text of the port ends in the same digits, so a search for "10809" without the colon
        // or a comparison of endings would find the wrong process.
        QTest::newRow("windows, port 110809 is not 10809")
            << OsKind::Windows
            << Outputs { "  TCP    127.0.0.1:110809    0.0.0.0:0    LISTENING    7\r\n" } << ""
            << "netstat -ano -p TCP";
    }
    void portHolderPerSystem()
    {
        QFETCH(OsKind, os);
        QFETCH(QList<QByteArray>, outputs);
        QFETCH(QString, holder);
        QFETCH(QString, firstCommand);
        FakeSystemFacts facts;
        // The list is shared, not captured by value, because the lambda's call operator is const
        // and could not take entries out of a copy of its own.
        auto pending = std::make_shared<QList<QByteArray>>(outputs);
        facts.runner.answer = [pending](const QString&, const QStringList&) {
            // A command beyond the scripted ones gets a default CommandResult, the same value that
            // other rows use for a missing tool.
            return pending->isEmpty() ? CommandResult {} : printed(pending->takeFirst());
        };
        // The system is a parameter, so the macOS and Windows ways are tested on the machine at
        // hand.
        const auto probe = ProcessProbe::create(os, facts.runner);
        QCOMPARE(QCoro::waitFor(probe->listenerOn(10809)).describe(), holder);
        // value(0) gives an empty list when no command ran, so the comparison fails with a message
        // where an index would abort the test.
        QCOMPARE(facts.runner.calls.value(0).join(u' '), firstCommand);
    }

    // Every listener on the core's ports, with its address and holders, in
    // each system's own words; other ports and non-listening lines are not.
    void listeningSocketsPerSystem_data()
    {
        QTest::addColumn<OsKind>("os");
        QTest::addColumn<CommandResult>("answer");
        QTest::addColumn<QString>("expected"); // "address:port=pid+pid;..." or "unknown"
        QTest::addColumn<QString>("command");
        const QString ss = QStringLiteral("ss -Hltunp");
        const QString lsof = QStringLiteral("lsof -nP -iTCP -sTCP:LISTEN -Fpn");
        const QString netstat = QStringLiteral("netstat -ano");
        // These lines have no protocol column and count as TCP. The wildcard line has two holders,
        // hence "5+6"; the name with a space must not shift the columns; and port 22 is left out,
        // since it was not asked about and belongs to pid 1.
        QTest::newRow("linux, loopback and wildcards")
            << OsKind::Linux
            << printed("LISTEN 0 4096 127.0.0.1:10809 0.0.0.0:* users:((\"v2ray\",pid=41,fd=7))\n"
                       "LISTEN 0 4096 0.0.0.0:10808 0.0.0.0:* users:((\"v2ray\",pid=41,fd=8))\n"
                       "LISTEN 0 4096 [::]:10808 [::]:* users:((\"v2 ray\",pid=41,fd=9))\n"
                       "LISTEN 0 4096 *:10809 *:* users:((\"a\",pid=5,fd=3),(\"b\",pid=6,fd=3))\n"
                       "LISTEN 0 128 0.0.0.0:22 0.0.0.0:* users:((\"sshd\",pid=1,fd=3))\n")
            << "127.0.0.1:10809=41;0.0.0.0:10808=41;[::]:10808=41;*:10809=5+6" << ss;
        // The core's own sockets at any port count, TCP and UDP; others' only
        // on the ports, and only TCP.
        QTest::newRow("linux, the core's sockets on other ports, with the protocol")
            << OsKind::Linux
            << printed(
                   "tcp LISTEN 0 4096 127.0.0.1:10808 0.0.0.0:* users:((\"v2ray\",pid=41,fd=7))\n"
                   "tcp LISTEN 0 4096 *:10810 *:* users:((\"v2ray\",pid=41,fd=9))\n"
                   "udp UNCONN 0 0 0.0.0.0:10811 0.0.0.0:* users:((\"v2ray\",pid=41,fd=10))\n"
                   "udp UNCONN 0 0 0.0.0.0:10809 0.0.0.0:* users:((\"dns\",pid=3,fd=10))\n"
                   "tcp LISTEN 0 128 0.0.0.0:22 0.0.0.0:* users:((\"sshd\",pid=1,fd=3))\n"
                   "tcp LISTEN 0 128 0.0.0.0:23 0.0.0.0:*\n")
            << "127.0.0.1:10808=41;*:10810=41;0.0.0.0:10811/udp=41" << ss;
        // Without a users part the pids stay empty, but the socket is still listed, because it
        // does occupy a core port. Its address keeps the "%lo" scope as printed.
        QTest::newRow("linux, another user's socket and an interface scope")
            << OsKind::Linux
            << printed("LISTEN 0 4096 127.0.0.1%lo:10808 0.0.0.0:*\n"
                       "LISTEN 0 4096 [::ffff:127.0.0.1]:10809 *:* users:((\"k\",pid=7,fd=1))\n")
            << "127.0.0.1%lo:10808=;[::ffff:127.0.0.1]:10809=7" << ss;
        // Ports are compared as whole numbers; this one only ends in the digits of a core port, so
        // nothing is listed.
        QTest::newRow("linux, port 110808 is not 10808")
            << OsKind::Linux << printed("LISTEN 0 1 127.0.0.1:110808 0.0.0.0:*\n") << "" << ss;
        // A tool that cannot run leaves the state of the ports unknown. Reporting an empty list
        // would claim that nothing listens.
        QTest::newRow("linux, ss missing") << OsKind::Linux << CommandResult {} << "unknown" << ss;
        QTest::newRow("mac")
            << OsKind::MacOS
            << printed("p812\nf7\nn127.0.0.1:10808\nf8\nn*:10809\np90\nf3\nn[::1]:10808\n")
            << "127.0.0.1:10808=812;*:10809=812;[::1]:10808=90" << lsof;
        QTest::newRow("mac, the core's listeners on other ports")
            << OsKind::MacOS << printed("p41\nf7\nn127.0.0.1:10808\nf9\nn*:10810\np90\nf3\nn*:22\n")
            << "127.0.0.1:10808=41;*:10810=41" << lsof;
        // lsof also exits with 1 when it finds nothing, so this status means an empty list and not
        // a failure.
        QTest::newRow("mac, nothing listens")
            << OsKind::MacOS << CommandResult { true, 1, {}, {} } << "" << lsof;
        // Text on the error stream does not change that: the result is still an empty list.
        QTest::newRow("mac, lsof complains but finds nothing")
            << OsKind::MacOS << CommandResult { true, 1, {}, "lsof: bad" } << "" << lsof;
        QTest::newRow("mac, lsof missing")
            << OsKind::MacOS << CommandResult {} << "unknown" << lsof;
        // The state is in another language for one listener, so the word LISTENING cannot be
        // relied on. The listeners here share a foreign port of 0, while the established
        // connection has 50000. The UDP socket on 10808 belongs to pid 900, not to the core, and
        // is left out.
        QTest::newRow("windows, IPv4 and IPv6, translated state")
            << OsKind::Windows
            << printed("\r\nActive Connections\r\n\r\n  Proto  Local Address  Foreign Address  "
                       "State  PID\r\n"
                       "  TCP    127.0.0.1:10809    0.0.0.0:0    LISTENING    5150\r\n"
                       "  TCP    127.0.0.1:10809    127.0.0.1:50000    ESTABLISHED    5150\r\n"
                       "  TCP    0.0.0.0:10808    0.0.0.0:0    ABH\xc3\x96REN    5150\r\n"
                       "  TCP    [::]:10808    [::]:0    LISTENING    5150\r\n"
                       "  UDP    0.0.0.0:10808    *:*    900\r\n")
            << "127.0.0.1:10809=5150;0.0.0.0:10808=5150;[::]:10808=5150" << netstat;
        // Pid 41 is listed at ports nobody asked about, UDP included, while pid 900 on port 135 is
        // not.
        QTest::newRow("windows, the core's sockets on other ports")
            << OsKind::Windows
            << printed("  TCP    127.0.0.1:10808    0.0.0.0:0    LISTENING    41\r\n"
                       "  TCP    0.0.0.0:10810    0.0.0.0:0    LISTENING    41\r\n"
                       "  TCP    0.0.0.0:135    0.0.0.0:0    LISTENING    900\r\n"
                       "  UDP    [::]:10811    *:*    41\r\n")
            << "127.0.0.1:10808=41;0.0.0.0:10810=41;[::]:10811/udp=41" << netstat;
        // Unlike lsof, netstat has no reason to exit with 1 when nothing listens, so the same
        // result means unknown here.
        QTest::newRow("windows, netstat fails")
            << OsKind::Windows << CommandResult { true, 1, {}, {} } << "unknown" << netstat;
    }
    void listeningSocketsPerSystem()
    {
        QFETCH(OsKind, os);
        QFETCH(CommandResult, answer);
        QFETCH(QString, expected);
        QFETCH(QString, command);
        FakeSystemFacts facts;
        facts.runner.answer = [answer](const QString&, const QStringList&) { return answer; };
        // On Linux, "ss" is what remains when /proc/net cannot be read.
        std::unique_ptr<ProcessProbe> probe = ProcessProbe::create(os, facts.runner);
        if (os == OsKind::Linux)
            probe
                = std::make_unique<LinuxProcessProbe>(facts.runner, QStringLiteral("/nonexistent"));
        const QList<quint16> ports { 10808, 10809 };
        // The second argument is the core's pid, which decides whether sockets on ports outside
        // the list are reported.
        QCOMPARE(describe(QCoro::waitFor(probe->listeningSockets(ports, 41))), expected);
        QCOMPARE(facts.runner.calls.value(0).join(u' '), command);
    }

    // One line of the kernel's socket tables: TCP listeners, UDP sockets no
    // peer is connected to, with their inodes; "address:port#inode" or
    // nothing.
    void linuxSocketTableLine_data()
    {
        QTest::addColumn<bool>("udp");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("socket");
        // 0100007F is read byte by byte from the end: 7F 00 00 01, or 127.0.0.1. State 0A is a
        // listening TCP socket.
        QTest::newRow("loopback listener")
            << false << tableLine("0100007F:2A38", kAny4, "0A", "84884") << "127.0.0.1:10808#84884";
        QTest::newRow("all IPv4 addresses")
            << false << tableLine("00000000:2A3A", kAny4, "0A", "7") << "0.0.0.0:10810#7";
        QTest::newRow("a LAN address")
            << false << tableLine("1401A8C0:0016", kAny4, "0A", "7") << "192.168.1.20:22#7";
        QTest::newRow("all IPv6 addresses")
            << false << tableLine("00000000000000000000000000000000:2A3A", kAny6, "0A", "9")
            << "[::]:10810#9";
        // Bytes are reversed within each of the four words, not over the whole address: the last
        // word 01000000 becomes 00 00 00 01. Reversing all 16 bytes at once would put the 1 in the
        // wrong place.
        QTest::newRow("::1") << false
                             << tableLine("00000000000000000000000001000000:2A38", kAny6, "0A", "9")
                             << "[::1]:10808#9";
        // The third word FFFF0000 becomes 00 00 FF FF and the fourth 7F 00 00 01, so the address
        // is printed with its IPv4 part in dotted form.
        QTest::newRow("IPv4 loopback through IPv6")
            << false << tableLine("0000000000000000FFFF00000100007F:2A38", kAny6, "0A", "9")
            << "[::ffff:127.0.0.1]:10808#9";
        QTest::newRow("a connection, not a listener")
            << false << tableLine("0100007F:2A38", "0100007F:C350", "01", "5") << "";
        // UDP has no listening state; a socket without a peer is shown as 07, the number TCP uses
        // for closed.
        QTest::newRow("unconnected UDP")
            << true << tableLine("00000000:2A38", kAny4, "07", "11") << "0.0.0.0:10808#11";
        QTest::newRow("UDP connected to one peer")
            << true << tableLine("00000000:2A38", "08080808:0035", "01", "11") << "";
        // The state alone is not enough for UDP: the remote address must be empty as well.
        QTest::newRow("UDP with a peer but no state")
            << true << tableLine("00000000:2A38", "08080808:0035", "07", "11") << "";
        QTest::newRow("TCP's listen state means nothing for UDP")
            << true << tableLine("00000000:2A38", kAny4, "0A", "11") << "";
        // The test puts a header before the line anyway, so this row has two and must still find
        // no socket.
        QTest::newRow("header") << false << kTcpHeader << "";
        // Seven digits do not make whole bytes. Padding the text would yield some other address,
        // so the line is dropped.
        QTest::newRow("address of odd length")
            << false << tableLine("100007F:2A38", kAny4, "0A", "5") << "";
        QTest::newRow("not hexadecimal")
            << false << tableLine("0100007G:2A38", kAny4, "0A", "5") << "";
        // A table port has exactly four digits. 0x12A38 would not fit 16 bits, and cut down it
        // would become 0x2A38, a core port.
        QTest::newRow("port of five digits")
            << false << tableLine("0100007F:12A38", kAny4, "0A", "5") << "";
        QTest::newRow("port 0") << false << tableLine("0100007F:0000", kAny4, "0A", "5") << "";
        QTest::newRow("inode not a number")
            << false << tableLine("0100007F:2A38", kAny4, "0A", "x5") << "";
        // socketInode() gives 0 for a descriptor that is not a socket, so an entry with inode 0
        // could be tied to the wrong descriptors.
        QTest::newRow("inode 0") << false << tableLine("0100007F:2A38", kAny4, "0A", "0") << "";
        // The line ends before the inode column, so the parser must check the number of columns
        // before reading it.
        QTest::newRow("cut short")
            << false << QByteArray("   0: 0100007F:2A38 00000000:0000 0A\n") << "";
    }
    void linuxSocketTableLine()
    {
        QFETCH(bool, udp);
        QFETCH(QByteArray, line);
        QFETCH(QString, socket);
        const auto protocol = udp ? ListeningSocket::Protocol::Udp : ListeningSocket::Protocol::Tcp;
        // The table does not name its protocol, so the caller passes it; it sets which state
        // counts and is copied into each socket found.
        const QList<LinuxProcessProbe::TableSocket> found
            = LinuxProcessProbe::parseSocketTable(kTcpHeader + line, protocol);
        QStringList seen;
        for (const LinuxProcessProbe::TableSocket& entry : found) {
            QCOMPARE(entry.socket.protocol, protocol);
            seen << QStringLiteral("%1:%2#%3")
                        .arg(entry.socket.address)
                        .arg(entry.socket.port)
                        .arg(entry.inode);
        }
        QCOMPARE(seen.join(u';'), socket);
    }

    void linuxSocketInodeFromLink_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<quint64>("inode");
        // In /proc/<pid>/fd a socket is a link whose text names its inode. Anything else gives 0,
        // which therefore means "not a socket".
        QTest::newRow("socket") << QByteArray("socket:[84884]") << quint64(84884);
        QTest::newRow("a file") << QByteArray("/dev/null") << quint64(0);
        // Pipes have the same form of text, so the word before the bracket has to be checked, not
        // only the number.
        QTest::newRow("a pipe") << QByteArray("pipe:[84884]") << quint64(0);
        QTest::newRow("no number") << QByteArray("socket:[]") << quint64(0);
        QTest::newRow("signed") << QByteArray("socket:[-1]") << quint64(0);
        QTest::newRow("unclosed") << QByteArray("socket:[12") << quint64(0);
        // The number is above the 64-bit maximum of about 1.8e19. It must give 0, not a wrapped
        // value that might equal some real inode.
        QTest::newRow("beyond 64 bits")
            << QByteArray("socket:[99999999999999999999]") << quint64(0);
    }
    void linuxSocketInodeFromLink()
    {
        QFETCH(QByteArray, target);
        QFETCH(quint64, inode);
        QCOMPARE(LinuxProcessProbe::socketInode(target), inode);
    }

    // The kernel's socket diagnostics: one datagram of a dump, as the
    // kernel writes it; a message cut short or of another kind fails the
    // dump (the /proc tables are read instead).
    void linuxSocketDiagnostics_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<bool>("udp");
        QTest::addColumn<QString>("expected"); // sockets, then "done" or "failed"
        const auto message = diagMessage;
        const QByteArray done = kDiagDone;
        const QByteArray error = diagEnd(NLMSG_ERROR, -EINVAL);
        // Used below as the base of a message that is too short; its length says 16 + 4 = 20
        // bytes.
        nlmsghdr doneHeader {};
        doneHeader.nlmsg_len = NLMSG_LENGTH(sizeof(int));
        doneHeader.nlmsg_type = NLMSG_DONE;
        // The addresses here are in network order, first byte first, unlike the words of the /proc
        // tables. The sizes are given because the zero bytes would otherwise end the literals
        // early.
        const QByteArray loopback("\x7f\x00\x00\x01", 4);
        const QByteArray lan("\xc0\xa8\x01\x14", 4);
        const QByteArray any6(16, '\0');
        const QByteArray mapped("\0\0\0\0\0\0\0\0\0\0\xff\xff\x7f\0\0\x01", 16);
        // One datagram can hold many messages, so the parser has to step from one to the next by
        // their lengths. IPv4 and IPv6 are told apart by the family in each message.
        QTest::newRow("listeners, then the end")
            << message(AF_INET, TCP_LISTEN, loopback, 10808, 0, 5)
                + message(AF_INET, TCP_LISTEN, lan, 22, 0, 6)
                + message(AF_INET6, TCP_LISTEN, any6, 10810, 0, 7)
                + message(AF_INET6, TCP_LISTEN, mapped, 10809, 0, 8) + done
            << false
            << "127.0.0.1:10808#5;192.168.1.20:22#6;[::]:10810#7;[::ffff:127.0.0.1]:10809#8;done";
        // Neither "done" nor "failed": the sockets so far are good, but the caller has to receive
        // another datagram.
        QTest::newRow("more to come")
            << message(AF_INET, TCP_LISTEN, loopback, 10808, 0, 5) << false << "127.0.0.1:10808#5;";
        // Each of these messages lacks one thing a listed socket needs. They are skipped without
        // failing the dump, since the end that follows is still reached.
        QTest::newRow("not listening, no inode, no port, no family")
            << message(AF_INET, TCP_ESTABLISHED, loopback, 10808, 0, 5)
                + message(AF_INET, TCP_LISTEN, loopback, 10808, 0, 0)
                + message(AF_INET, TCP_LISTEN, loopback, 0, 0, 5)
                + message(AF_UNIX, TCP_LISTEN, loopback, 10808, 0, 5) + done
            << false << "done";
        // The second socket is left out for its peer port 53 although its state is the same as the
        // first one's.
        QTest::newRow("UDP without and with a peer")
            << message(AF_INET, TCP_CLOSE, any6.left(4), 10811, 0, 9)
                + message(AF_INET, TCP_CLOSE, loopback, 5353, 53, 10) + done
            << true << "0.0.0.0:10811#9;done";
        // The number is the kernel's negative status, here EINVAL, which is 22. The caller needs
        // it to tell a missing IPv6 from other failures.
        QTest::newRow("an error") << error << false << "failed -22";
        // An end message can carry an error too. It then counts as failed and not as done,
        // although the sockets before it were read.
        QTest::newRow("a dump that failed part way")
            << message(AF_INET, TCP_LISTEN, loopback, 10808, 0, 5) + diagEnd(NLMSG_DONE, -EINTR)
            << false << "127.0.0.1:10808#5;failed -4";
        // The header promises 88 bytes and only 87 are there. No error number is expected, because
        // the kernel did not report one.
        QTest::newRow("cut short")
            << message(AF_INET, TCP_LISTEN, loopback, 10808, 0, 5).chopped(1) << false << "failed";
        // Header and datagram agree on 20 bytes, but a socket message needs 88. Checking the
        // length against the datagram alone would let the parser read past its end.
        nlmsghdr shortHeader = doneHeader;
        shortHeader.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        QTest::newRow("a message shorter than its kind")
            << QByteArray(reinterpret_cast<const char*>(&shortHeader), sizeof shortHeader)
                + QByteArray(sizeof(int), '\0')
            << false << "failed";
    }
    void linuxSocketDiagnostics()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(bool, udp);
        QFETCH(QString, expected);
        const auto parsed = LinuxProcessProbe::parseDiagDatagram(
            datagram, udp ? ListeningSocket::Protocol::Udp : ListeningSocket::Protocol::Tcp);
        // Joins sockets, end and error into one text, so a row also checks the flags that should
        // not be set.
        QString seen;
        for (const LinuxProcessProbe::TableSocket& entry : parsed.sockets)
            seen += QStringLiteral("%1:%2#%3;")
                        .arg(entry.socket.address)
                        .arg(entry.socket.port)
                        .arg(entry.inode);
        if (parsed.done)
            seen += QStringLiteral("done");
        if (parsed.failed)
            seen += QStringLiteral("failed");
        if (parsed.error != 0)
            seen += QStringLiteral(" %1").arg(parsed.error);
        QCOMPARE(seen, expected);
    }

    // Only the kernel's word that it has no IPv6 means no IPv6 sockets. A
    // dump that times out, reads wrong or fails otherwise would hide a
    // listener on [::] from the readiness check: the /proc tables are read
    // instead (they list the core's second listener and its [::] one, which
    // the dumps here leave out, so the way taken shows).
    void linuxIpv6DiagnosticsThatFail_data()
    {
        QTest::addColumn<QByteArrayList>("tcp6"); // the IPv6 TCP dump's datagrams
        QTest::addColumn<QByteArrayList>("udp6");
        QTest::addColumn<QString>("expected");
        // The diagnostics know one IPv4 listener; the /proc tables hold the same one and two more.
        // The result thus shows which source was used.
        const QString fromDiag = QStringLiteral("127.0.0.1:10808=41");
        const QString fromProc
            = QStringLiteral("127.0.0.1:10808=41;127.0.0.1:10809=41;[::]:10810=41");
        // ENOENT is the answer of a kernel without IPv6 diagnostics, the one error after which the
        // IPv4 results stand alone.
        const QByteArray noIpv6 = diagEnd(NLMSG_ERROR, -ENOENT);
        QTest::newRow("answered") << QByteArrayList { diagMessage(AF_INET6, TCP_LISTEN,
                                                                  QByteArray(16, '\0'), 10810, 0,
                                                                  103)
                                                      + kDiagDone }
                                  << QByteArrayList { kDiagDone }
                                  << fromDiag + QStringLiteral(";[::]:10810=41");
        QTest::newRow("no IPv6 in the kernel")
            << QByteArrayList { noIpv6 } << QByteArrayList { noIpv6 } << fromDiag;
        // An empty script makes the first receive() a timeout. The IPv4 dumps succeeded, but their
        // result alone would be incomplete, so it is dropped.
        QTest::newRow("timed out") << QByteArrayList {} << QByteArrayList { kDiagDone } << fromProc;
        // The listener on 10811 was received before the timeout. It has to be missing from the
        // result: a dump without its end is not used in part.
        QTest::newRow("timed out after a first part") << QByteArrayList {
            diagMessage(AF_INET6, TCP_LISTEN, QByteArray(16, '\0'), 10811, 0, 104)
        } << QByteArrayList { kDiagDone } << fromProc;
        QTest::newRow("malformed") << QByteArrayList { QByteArray("\x10\0\0\0garbage") }
                                   << QByteArrayList { kDiagDone } << fromProc;
        QTest::newRow("another error") << QByteArrayList { diagEnd(NLMSG_ERROR, -EBUSY) }
                                       << QByteArrayList { kDiagDone } << fromProc;
        QTest::newRow("failed part way") << QByteArrayList { diagEnd(NLMSG_DONE, -EINTR) }
                                         << QByteArrayList { kDiagDone } << fromProc;
        // TCP went well here, yet one failed dump is enough to switch the whole listing to /proc.
        QTest::newRow("UDP only timed out")
            << QByteArrayList { kDiagDone } << QByteArrayList {} << fromProc;
    }
    void linuxIpv6DiagnosticsThatFail()
    {
        QFETCH(QByteArrayList, tcp6);
        QFETCH(QByteArrayList, udp6);
        QFETCH(QString, expected);
        QTemporaryDir proc;
        QVERIFY(QDir(proc.path()).mkpath(QStringLiteral("net")));
        QVERIFY(QDir(proc.path()).mkpath(QStringLiteral("41/fd")));
        // QVERIFY returns from the lambda only. A failed write is recorded as a failure, but the
        // test function goes on.
        const auto write = [&](const char* name, const QByteArray& content) {
            QFile file(proc.filePath(QStringLiteral("net/") + QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        };
        // 0x2A38 and 0x2A39 are ports 10808 and 10809; 0x2A3A in the next table is 10810. No UDP
        // table is written, and the expected lists need that to pass as no UDP sockets.
        write("tcp",
              kTcpHeader + tableLine("0100007F:2A38", kAny4, "0A", "100")
                  + tableLine("0100007F:2A39", kAny4, "0A", "101"));
        write("tcp6",
              kTcpHeader + tableLine("00000000000000000000000000000000:2A3A", kAny6, "0A", "103"));
        // Makes all four inodes the core's. 104 belongs to the listener of the dump that breaks
        // off, so that socket would appear as the core's if it were kept by mistake.
        for (const int inode : { 100, 101, 103, 104 }) {
            const QByteArray link
                = QFile::encodeName(proc.filePath(QStringLiteral("41/fd/%1").arg(inode)));
            // The link's text is what the probe reads; the target need not exist. The link names
            // are free here, as only the inode in the text matters.
            QCOMPARE(::symlink(QByteArray("socket:[" + QByteArray::number(inode) + "]").constData(),
                               link.constData()),
                     0);
        }
        // The IPv4 dumps always succeed, so the outcome depends on the IPv6 ones alone.
        const QHash<QString, QByteArrayList> answers {
            { QStringLiteral("tcp4"),
              { diagMessage(AF_INET, TCP_LISTEN, QByteArray("\x7f\0\0\x01", 4), 10808, 0, 100)
                + kDiagDone } },
            { QStringLiteral("udp4"), { kDiagDone } },
            { QStringLiteral("tcp6"), tcp6 },
            { QStringLiteral("udp6"), udp6 },
        };
        FakeSystemFacts facts;
        // The factory builds a new link on each call. It refers to answers, which is declared
        // before the probe and so outlives it.
        LinuxProcessProbe probe(facts.runner, proc.path(),
                                [&] { return std::make_unique<ScriptedDiagLink>(answers); });
        QCOMPARE(describe(QCoro::waitFor(probe.listeningSockets({ 10808, 10809 }, 41))), expected);
        // Falling back from the diagnostics to /proc must not go as far as running ss.
        QVERIFY(facts.runner.calls.isEmpty());
    }

    // The sockets of a start, read from a /proc of the test's own: the core's
    // (pid 41) at every port, TCP and UDP, tied by the inodes of its
    // descriptors, and others' TCP listeners on the core's ports, known to
    // be another's without a name. No command runs.
    void linuxReadsTheSocketsFromProc_data()
    {
        QTest::addColumn<bool>("withFds");
        QTest::addColumn<bool>("withIpv6");
        QTest::addColumn<QString>("expected");
        // The order is TCP, TCP over IPv6, UDP, UDP over IPv6, and within each the order of the
        // table. Hex 2A3A to 2A3C are ports 10810 to 10812.
        QTest::newRow("IPv4 and IPv6") << true << true
                                       << "127.0.0.1:10808=41;127.0.0.1:10809=other;[::]:10810=41;"
                                          "[::1]:10809=41;0.0.0.0:10811/udp=41;[::]:10812/udp=41";
        // Missing IPv6 tables are no failure: the IPv4 sockets are still reported and ss is not
        // run.
        QTest::newRow("no IPv6 tables")
            << true << false << "127.0.0.1:10808=41;127.0.0.1:10809=other;0.0.0.0:10811/udp=41";
        // Without the descriptors the core's sockets cannot be told from others', so the tables
        // alone are no answer.
        QTest::newRow("the core's descriptors cannot be read: ss") << false << true << "ss";
    }
    void linuxReadsTheSocketsFromProc()
    {
        QFETCH(bool, withFds);
        QFETCH(bool, withIpv6);
        QFETCH(QString, expected);
        QTemporaryDir proc;
        QVERIFY(QDir(proc.path()).mkpath(QStringLiteral("net")));
        const auto write = [&](const char* name, const QByteArray& content) {
            QFile file(proc.filePath(QStringLiteral("net/") + QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        };
        // The last line is a connection whose inode the core does hold; its state 01 keeps it out
        // of the list. Inode 200 is held by no descriptor of the core and so shows as "other", and
        // 201 on port 22 is left out.
        write("tcp",
              kTcpHeader + tableLine("0100007F:2A38", kAny4, "0A", "100") // the core's
                  + tableLine("0100007F:2A39", kAny4, "0A", "200") // another's, a core port
                  + tableLine("00000000:0016", kAny4, "0A", "201") // another's, elsewhere
                  + tableLine("0100007F:2A38", "0100007F:C350", "01", "101")); // a client
        // Inode 202 is another's UDP socket on port 53, which is left out.
        write("udp",
              kTcpHeader + tableLine("00000000:2A3B", kAny4, "07", "102")
                  + tableLine("00000000:0035", kAny4, "07", "202")); // another's
        if (withIpv6) {
            write("tcp6",
                  kTcpHeader
                      + tableLine("00000000000000000000000000000000:2A3A", kAny6, "0A", "103")
                      + tableLine("00000000000000000000000001000000:2A39", kAny6, "0A", "104"));
            write("udp6",
                  kTcpHeader
                      + tableLine("00000000000000000000000000000000:2A3C", kAny6, "07", "105"));
        }
        if (withFds) {
            QVERIFY(QDir(proc.path()).mkpath(QStringLiteral("41/fd")));
            // "pipe:[200]" has the same number as the other process's socket on 10809. Reading
            // only the number would make that socket the core's.
            const QList<QByteArray> targets {
                "/dev/null",    "socket:[100]", "socket:[101]",
                "socket:[102]", "socket:[103]", "socket:[104]",
                "socket:[105]", "pipe:[200]",   "anon_inode:[eventfd]"
            };
            // The links are named by descriptor number, as in a real /proc.
            for (int fd = 0; fd < targets.size(); ++fd) {
                const QByteArray link
                    = QFile::encodeName(proc.filePath(QStringLiteral("41/fd/%1").arg(fd)));
                QCOMPARE(::symlink(targets[fd].constData(), link.constData()), 0);
            }
        }
        FakeSystemFacts facts;
        // The output is no valid line of ss. It does not matter, since that case checks only that
        // the command was run.
        facts.runner.answer = [](const QString&, const QStringList&) { return printed("ss"); };
        LinuxProcessProbe probe(facts.runner, proc.path());
        const auto sockets = QCoro::waitFor(probe.listeningSockets({ 10808, 10809 }, 41));
        // In this case the sockets are not compared; the command line is the result.
        if (expected == QLatin1String("ss")) {
            QCOMPARE(facts.runner.calls.value(0).join(u' '), QStringLiteral("ss -Hltunp"));
            return;
        }
        QCOMPARE(describe(sockets), expected);
        QVERIFY(facts.runner.calls.isEmpty());
    }

    // Who can reach a listener: only this device, or the network too.
    void loopbackAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("loopbackOnly");
        QTest::addColumn<bool>("servesIpv4Loopback");
        QTest::newRow("127.0.0.1") << "127.0.0.1" << true << true;
        QTest::newRow("127.0.0.1 with an interface") << "127.0.0.1%lo" << true << true;
        QTest::newRow("mapped 127.0.0.1") << "[::ffff:127.0.0.1]" << true << true;
        QTest::newRow("127.0.0.2") << "127.0.0.2" << true << false;
        // The same split for IPv6: loopback, but no use to an IPv4 client.
        QTest::newRow("::1") << "[::1]" << true << false;
        // The wildcard addresses, in each spelling the tools use, are expected to be false for
        // both questions.
        QTest::newRow("0.0.0.0") << "0.0.0.0" << false << false;
        QTest::newRow("[::]") << "[::]" << false << false;
        QTest::newRow("::") << "::" << false << false;
        QTest::newRow("*") << "*" << false << false;
        QTest::newRow("a LAN address") << "192.168.1.20" << false << false;
        QTest::newRow("an IPv6 LAN address") << "[fe80::1%eth0]" << false << false;
        // Names are not resolved. What is not an address counts as reachable from outside, the
        // cautious answer.
        QTest::newRow("garbage") << "localhost" << false << false;
    }
    void loopbackAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, loopbackOnly);
        QFETCH(bool, servesIpv4Loopback);
        // The port follows the last colon: "::" becomes ":::10808" and must still split into "::"
        // and 10808. Brackets and scope stay part of the address.
        const ListeningSocket socket = ListeningSocket::at(address + QStringLiteral(":10808"));
        QCOMPARE(socket.port, quint16(10808));
        QCOMPARE(socket.address, address);
        QCOMPARE(socket.isLoopbackOnly(), loopbackOnly);
        QCOMPARE(socket.servesIpv4Loopback(), servesIpv4Loopback);
    }

    void startMarkPerSystem_data()
    {
        QTest::addColumn<OsKind>("os");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<QString>("program");
        // The mark is compared as text and never read as a time, so only the line end is removed.
        QTest::newRow("mac") << OsKind::MacOS << QByteArray("Tue Dec 15 22:15:36 2026\n")
                             << "Tue Dec 15 22:15:36 2026"
                             << "ps";
        QTest::newRow("windows") << OsKind::Windows
                                 << QByteArray("2026-12-15T22:15:36.1234567Z\r\n")
                                 << "2026-12-15T22:15:36.1234567Z"
                                 << "powershell";
        // Anything but one line is no mark at all.
        QTest::newRow("windows, more than a timestamp")
            << OsKind::Windows
            << QByteArray("2026-12-15T22:15:36.1234567Z\r\nWARNING: something else\r\n")
            << QString() << "powershell";
    }
    void startMarkPerSystem()
    {
        QFETCH(OsKind, os);
        QFETCH(QByteArray, output);
        QFETCH(QString, mark);
        QFETCH(QString, program);
        FakeSystemFacts facts;
        facts.runner.answer
            = [output](const QString&, const QStringList&) { return printed(output); };
        const auto probe = ProcessProbe::create(os, facts.runner);
        QCOMPARE(QCoro::waitFor(probe->startMark(4321)), mark);
        // value(0) twice: the first call, then its first word, which is the program.
        QCOMPARE(facts.runner.calls.value(0).value(0), program);
        // The rest of the command is not fixed here, but it must ask about the right process.
        QVERIFY(facts.runner.calls.value(0).join(u' ').contains(QStringLiteral("4321")));
        // A process that is not there: the command fails, no mark.
        facts.runner.answer = [](const QString&, const QStringList&) {
            // The probe keeps using the same runner, so the new answer applies to its next call.
            return CommandResult { true, 1, {}, {} };
        };
        QCOMPARE(QCoro::waitFor(probe->startMark(4321)), QString());
    }

    void windowsEndsByForce()
    {
        FakeSystemFacts facts;
        facts.runner.answer = [](const QString&, const QStringList&) { return printed({}); };
        WindowsProcessProbe probe(facts.runner);
        QCoro::waitFor(probe.end(4321));
        // /T ends the child processes too and /F does not wait for the process to agree.
        QCOMPARE(facts.runner.calls.value(0).join(u' '),
                 QStringLiteral("taskkill /PID 4321 /T /F"));
    }

    // The real thing: a process's mark is stable while it runs, gone when it
    // has ended, and a process that ignores SIGTERM is still ended.
    void linuxForReal()
    {
        ProcessCommandRunner runner;
        LinuxProcessProbe probe(runner);
        qint64 pid = 0;
        // Started detached, so it is not this test's child and leaves no zombie here that would
        // still have a mark. An ignored signal stays ignored across exec, which also keeps the
        // pid, so the sleep itself does not react to SIGTERM. The 30 seconds limit how long it
        // lingers if the test fails early.
        QVERIFY(QProcess::startDetached(
            QStringLiteral("/bin/sh"),
            { QStringLiteral("-c"), QStringLiteral("trap '' TERM; exec sleep 30") }, QString(),
            &pid));
        QTRY_VERIFY(!QCoro::waitFor(probe.startMark(pid)).isEmpty());
        const QString mark = QCoro::waitFor(probe.startMark(pid));
        // Asking twice must give the same text, or a recorded process could never be recognised
        // again.
        QCOMPARE(QCoro::waitFor(probe.startMark(pid)), mark);
        QCoro::waitFor(probe.end(pid));
        // The process may take a moment to disappear after end(), so this is polled.
        QTRY_VERIFY(QCoro::waitFor(probe.startMark(pid)).isEmpty());
        QVERIFY(QCoro::waitFor(probe.startMark(0)).isEmpty());

        // Who holds a port: this very test, when "ss" is here to say.
        QTcpServer server;
        // Port 0 lets the system pick a free one, so the test does not collide with services on
        // the machine.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const qint64 self = QCoreApplication::applicationPid();
        // ss may not be installed; without it this part is skipped and does not fail.
        if (!QStandardPaths::findExecutable(QStringLiteral("ss")).isEmpty())
            QCOMPARE(QCoro::waitFor(probe.listenerOn(server.serverPort())).pid, self);

        // The sockets come from the kernel, no command needed: this process's
        // listeners and unconnected UDP sockets at any port, another
        // process's only on the ports asked about; a connection, either way
        // of it, or a UDP socket connected to one peer is not listed.
        QTcpServer open;
        QVERIFY(open.listen(QHostAddress::AnyIPv4, 0));
        QUdpSocket datagrams;
        QVERIFY(datagrams.bind(QHostAddress::LocalHost, 0));
        QTcpServer third;
        QVERIFY(third.listen(QHostAddress::LocalHost, 0));
        QTcpSocket client;
        // The kernel completes the connection from the listener's queue, so the test need not
        // accept it.
        client.connectToHost(QHostAddress::LocalHost, third.serverPort());
        QVERIFY(client.waitForConnected(1000));
        QUdpSocket connectedUdp;
        // Ties this UDP socket to a single peer, which is what keeps it out of the list.
        connectedUdp.connectToHost(QHostAddress::LocalHost, datagrams.localPort());
        QVERIFY(connectedUdp.waitForConnected(1000));
        const auto sockets = QCoro::waitFor(probe.listeningSockets({ server.serverPort() }, self));
        QVERIFY(sockets);
        const QList<ListeningSocket> expected {
            ListeningSocket { QStringLiteral("127.0.0.1"),
                              server.serverPort(),
                              { self },
                              ListeningSocket::Protocol::Tcp,
                              false },
            ListeningSocket { QStringLiteral("0.0.0.0"),
                              open.serverPort(),
                              { self },
                              ListeningSocket::Protocol::Tcp,
                              false },
            ListeningSocket { QStringLiteral("127.0.0.1"),
                              third.serverPort(),
                              { self },
                              ListeningSocket::Protocol::Tcp,
                              false },
            ListeningSocket { QStringLiteral("127.0.0.1"),
                              datagrams.localPort(),
                              { self },
                              ListeningSocket::Protocol::Udp,
                              false },
        };
        // Looks for each socket instead of comparing whole lists, as their order is not fixed
        // here.
        for (const ListeningSocket& socket : expected)
            QVERIFY2(sockets->contains(socket), qPrintable(describe(sockets)));
        // The other direction: nothing else may be listed. Another process may hold the same port
        // number at a different address, which is allowed only as heldByOther.
        for (const ListeningSocket& socket : *sockets) {
            QVERIFY2(socket.pids == QList<qint64> { self }
                         || (socket.heldByOther && socket.port == server.serverPort()),
                     qPrintable(describe(sockets)));
            QVERIFY2(socket.port != client.localPort() && socket.port != connectedUdp.localPort(),
                     qPrintable(describe(sockets)));
        }
        // Asked about another process (one without sockets), the port is
        // taken by one not named, and nothing else of this process shows.
        QProcess sleeper;
        sleeper.start(QStringLiteral("sleep"), { QStringLiteral("30") });
        QVERIFY(sleeper.waitForStarted());
        const auto fromElsewhere
            = QCoro::waitFor(probe.listeningSockets({ server.serverPort() }, sleeper.processId()));
        // Ended before the checks, because a failed check leaves the function at once.
        sleeper.kill();
        sleeper.waitForFinished();
        QVERIFY(fromElsewhere);
        // The other listeners and the UDP socket of this test are gone from the list: their ports
        // were not asked about and they are not the sleeper's.
        QCOMPARE(describe(fromElsewhere),
                 QStringLiteral("127.0.0.1:%1=other").arg(server.serverPort()));
    }
};

// Sets up a QCoreApplication without a GUI, which the processes, sockets and waiting above need.
// The .moc include after it is required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestProcessProbe)
#include "tst_process_probe.moc"
