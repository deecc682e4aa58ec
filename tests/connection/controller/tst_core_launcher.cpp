#include "connection/controller/CoreLauncher.h"
#include "connection/controller/CoreNotListening.h"
#include "connection/controller/CorePortBusy.h"
#include "connection/controller/CoreReadiness.h"
#include "platform/ProcessCommandRunner.h"
#include "platform/linux/LinuxProcessProbe.h"
#include "shared/DebugLog.h"
#include "shared/DebugLogFile.h"
#include "support/FakeProcessProbe.h"
#include "support/FakeSystemProxy.h"
#include "support/TestPreferences.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCoroAbstractSocket>
#include <QCoroTask>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

#include <csignal>

using namespace kestro;
using namespace kestro::test;

Q_DECLARE_METATYPE(kestro::CoreReadiness::Verdict)

namespace {

// A stand-in core that reads its configuration, then listens on the ports
// at the address, as a core with such a configuration would; `further`, a
// further inbound: "tcp ADDRESS PORT" or "udp ADDRESS PORT".
std::function<CoreCommand(bool)> listeningCore(const QString& address, QList<quint16> ports,
                                               const QString& further = {})
{
    const QString script = QStringLiteral(
        "import socket,sys,time\n"
        "sys.stdin.read()\n"
        "held=[]\n"
        "for p in sys.argv[3:]:\n"
        "    s=socket.socket(); s.bind((sys.argv[1], int(p))); s.listen(); held.append(s)\n"
        "if sys.argv[2]:\n"
        "    kind,host,port=sys.argv[2].split()\n"
        "    family=socket.AF_INET6 if ':' in host else socket.AF_INET\n"
        "    udp=kind=='udp'\n"
        "    s=socket.socket(family, socket.SOCK_DGRAM if udp else socket.SOCK_STREAM)\n"
        "    s.bind((host, int(port)))\n"
        "    udp or s.listen()\n"
        "    held.append(s)\n"
        "time.sleep(30)\n");
    return [script, address, ports, further](bool) {
        QStringList arguments { QStringLiteral("-c"), script, address, further };
        for (const quint16 port : ports)
            arguments << QString::number(port);
        return CoreCommand { QStringLiteral("python3"), arguments };
    };
}

// Running, not a zombie waiting for a parent that never reaps it.
bool alive(qint64 pid)
{
    ProcessCommandRunner runner;
    return !QCoro::waitFor(LinuxProcessProbe(runner).startMark(pid)).isEmpty();
}

// Timers started with QTimer::singleShot live under the event dispatcher
// until they fire, whether or not what they were for still exists: each one
// left is a wake-up of an otherwise idle client.
int pendingSingleShotTimers()
{
    int count = 0;
    for (const QObject* child : QAbstractEventDispatcher::instance()->children())
        count += qstrcmp(child->metaObject()->className(), "QSingleShotTimer") == 0;
    return count;
}

// This machine's probe, but before its first look one datagram goes through
// the core's SOCKS port (a UDP association) to `target`: the core then holds
// the socket of an outbound UDP flow while its start is judged.
class UdpFlowFirstProbe final : public ProcessProbe
{
public:
    UdpFlowFirstProbe(CommandRunner& runner, quint16 socksPort, QUdpSocket& target)
        : m_real(runner)
        , m_socksPort(socksPort)
        , m_target(target)
    {
    }

    QCoro::Task<QString> startMark(qint64 pid) override { return m_real.startMark(pid); }
    QCoro::Task<> end(qint64 pid) override { return m_real.end(pid); }
    QCoro::Task<PortListener> listenerOn(quint16 port) override { return m_real.listenerOn(port); }
    QCoro::Task<std::optional<QList<ListeningSocket>>> listeningSockets(QList<quint16> ports,
                                                                        qint64 pid) override
    {
        if (!m_sent) {
            m_sent = true;
            flowArrived = co_await sendThroughCore();
        }
        co_return co_await m_real.listeningSockets(ports, pid);
    }

    bool flowArrived = false;
    QString trouble;

private:
    bool fail(const QString& why)
    {
        trouble = why;
        return false;
    }

    // The launcher's wait is held until the datagram has arrived; the event
    // loop runs meanwhile (the core is still being fed its configuration).
    QCoro::Task<bool> sendThroughCore()
    {
        QElapsedTimer waited;
        waited.start();
        bool connected = false;
        while (!connected && waited.elapsed() < 5000) {
            m_control.abort();
            connected = co_await qCoro(m_control).connectToHost(QHostAddress::LocalHost,
                                                                m_socksPort, QIODevice::ReadWrite,
                                                                std::chrono::milliseconds(200));
            if (!connected)
                co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        }
        if (!connected)
            co_return fail(QStringLiteral("the core's SOCKS port never answered"));
        // Looked at every few milliseconds: an answer may come before a
        // wait for its signal is set up.
        const auto arrived = [](std::function<bool()> there) -> QCoro::Task<bool> {
            QElapsedTimer since;
            since.start();
            while (!there() && since.elapsed() < 3000)
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            co_return there();
        };
        QByteArray answer;
        const auto exchange = [this, &answer, &arrived](QByteArray request,
                                                        qsizetype size) -> QCoro::Task<QByteArray> {
            m_control.write(request);
            answer.clear();
            co_await arrived([&] {
                answer += m_control.readAll();
                return answer.size() >= size;
            });
            co_return answer;
        };
        if (co_await exchange(QByteArray("\x05\x01\x00", 3), 2) != QByteArray("\x05\x00", 2))
            co_return fail(QStringLiteral("no SOCKS greeting"));
        // UDP ASSOCIATE from any address; the answer names the relay.
        const QByteArray relay
            = co_await exchange(QByteArray("\x05\x03\x00\x01\0\0\0\0\0\0", 10), 10);
        if (relay.size() < 10 || relay[1] != 0 || relay[3] != 1)
            co_return fail(QStringLiteral("no UDP association"));
        const QHostAddress relayAddress(qFromBigEndian<quint32>(relay.constData() + 4));
        const quint16 relayPort = qFromBigEndian<quint16>(relay.constData() + 8);
        QByteArray datagram("\0\0\0\x01\x7f\0\0\x01", 8);
        const quint16 port = qToBigEndian(m_target.localPort());
        datagram += QByteArray(reinterpret_cast<const char*>(&port), 2) + "ping";
        QUdpSocket client;
        if (client.writeDatagram(datagram, relayAddress, relayPort) != datagram.size())
            co_return fail(QStringLiteral("the datagram was not sent"));
        if (!co_await arrived([this] { return m_target.hasPendingDatagrams(); }))
            co_return fail(QStringLiteral("nothing came through the core"));
        co_return true;
    }

    LinuxProcessProbe m_real;
    quint16 m_socksPort;
    QUdpSocket& m_target;
    // The association lives as long as this connection.
    QTcpSocket m_control;
    bool m_sent = false;
};

// A launcher over the fake proxy, this machine's process probe and a pid file
// in a folder of its own. The "core" is a shell that swallows its input and
// runs until it is ended; `ignoreTerm` makes it deaf to SIGTERM.
struct LauncherRig
{
    // probe: instead of this machine's.
    explicit LauncherRig(QList<quint16> ports = {}, bool ignoreTerm = false,
                         std::function<CoreCommand(bool)> command = {},
                         std::shared_ptr<ProcessProbe> probe = nullptr)
        : launcher(platform(std::move(ports), ignoreTerm, std::move(command), std::move(probe)))
    {
    }

    CoreLauncher::Platform platform(QList<quint16> ports, bool ignoreTerm,
                                    std::function<CoreCommand(bool)> command,
                                    std::shared_ptr<ProcessProbe> probe)
    {
        CoreLauncher::Platform p;
        p.os = OsKind::Linux;
        const QString script = ignoreTerm
            ? QStringLiteral("trap '' TERM; cat >/dev/null; exec sleep 30")
            : QStringLiteral("cat >/dev/null; exec sleep 30");
        p.coreCommand = [script](bool) {
            return CoreCommand { QStringLiteral("/bin/sh"), { QStringLiteral("-c"), script } };
        };
        if (command)
            p.coreCommand = std::move(command);
        p.systemProxy = &proxy;
        p.probe = probe ? std::move(probe) : std::make_shared<LinuxProcessProbe>(runner);
        p.pidFilePath = dir.filePath(QStringLiteral("kestro-core.pid"));
        p.corePorts = std::move(ports);
        return p;
    }

    qint64 startLooseProcess()
    {
        qint64 pid = 0;
        QProcess::startDetached(QStringLiteral("sleep"), { QStringLiteral("30") }, QString(), &pid);
        return pid;
    }

    TestPreferences prefs;
    QTemporaryDir dir;
    FakeSystemProxy proxy;
    ProcessCommandRunner runner;
    CoreLauncher launcher;
};

} // namespace

class TestCoreLauncher : public QObject
{
    Q_OBJECT
private slots:
    // A core a killed run left behind is ended at the next start, but only
    // when the process under that pid is still the one that was recorded.
    void leftoverCoreIsEndedOnlyWhenStillOurs_data()
    {
        QTest::addColumn<bool>("sameProcess");
        QTest::newRow("the recorded core") << true;
        QTest::newRow("pid now used by another program") << false;
    }
    void leftoverCoreIsEndedOnlyWhenStillOurs()
    {
        QFETCH(bool, sameProcess);
        LauncherRig rig;
        const qint64 pid = rig.startLooseProcess();
        QTRY_VERIFY(alive(pid));
        LinuxProcessProbe probe(rig.runner);
        const QString mark
            = sameProcess ? QCoro::waitFor(probe.startMark(pid)) : QStringLiteral("1");
        const CorePidFile file(rig.dir.filePath(QStringLiteral("kestro-core.pid")));
        QVERIFY(file.write(CoreRecord { pid, mark, QStringLiteral("/bin/sleep") }));

        QCOMPARE(QCoro::waitFor(rig.launcher.endLeftoverCore()), sameProcess);
        QTRY_COMPARE(alive(pid), !sameProcess);
        QVERIFY(!QFile::exists(file.path()));
        if (!sameProcess)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        // Nothing recorded: nothing to do.
        QVERIFY(!QCoro::waitFor(rig.launcher.endLeftoverCore()));
    }

    // While it runs, the core is written down; once stopped, the record goes.
    void runningCoreIsRecordedUntilItEnds()
    {
        LauncherRig rig;
        QVERIFY(QCoro::waitFor(rig.launcher.startProxy(QStringLiteral("{}"), false)));
        const auto record = CorePidFile(rig.dir.filePath(QStringLiteral("kestro-core.pid"))).read();
        QVERIFY(record);
        QCOMPARE(record->pid, rig.launcher.corePid());
        QCOMPARE(record->program, QStringLiteral("/bin/sh"));

        const int timersBefore = pendingSingleShotTimers();
        QCoro::waitFor(rig.launcher.stopProxy());
        QTRY_VERIFY(!rig.launcher.isCoreRunning());
        QTRY_VERIFY(!QFile::exists(rig.dir.filePath(QStringLiteral("kestro-core.pid"))));
        // The wait for an obedient core to go ends with it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(pendingSingleShotTimers(), timersBefore);
    }

    // A busy port: no core, the proxy untouched, and the holder named.
    void takenPortRefusesBeforeAnythingChanges()
    {
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        LauncherRig rig({ holder.serverPort() }, false,
                        listeningCore(QStringLiteral("127.0.0.1"), { holder.serverPort() }));
        rig.proxy.enabled = true;
        rig.proxy.server = QStringLiteral("http://10.0.0.1:3128");

        std::optional<CorePortBusy> refusal;
        QCoro::waitFor([&]() -> QCoro::Task<> {
            try {
                co_await rig.launcher.startProxy(QStringLiteral("{}"), false);
            } catch (const CorePortBusy& busy) {
                refusal = busy;
            }
        }());
        QVERIFY(refusal);
        QCOMPARE(refusal->port(), holder.serverPort());
        if (refusal->listener().pid != 0) // ss may not be able to say
            QCOMPARE(refusal->listener().pid, QCoreApplication::applicationPid());
        QVERIFY(rig.proxy.calls.isEmpty());
        QVERIFY(!rig.launcher.isCoreRunning());

        // Freed, the same start goes ahead.
        holder.close();
        QVERIFY(QCoro::waitFor(rig.launcher.startProxy(QStringLiteral("{}"), false)));
        QVERIFY(rig.launcher.isCoreRunning());
    }

    // The start-up reset switches off only a proxy pointing at the core, and
    // never while this run's core serves it.
    void leftoverProxyResetSparesTheUsersProxy_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("coreRunning");
        QTest::addColumn<bool>("stillOn");
        QTest::newRow("left at the core's http port") << "http://127.0.0.1:10809" << false << false;
        QTest::newRow("left at the core's socks port") << "127.0.0.1:10808" << false << false;
        QTest::newRow("the user's own proxy") << "http://192.168.1.5:3128" << false << true;
        QTest::newRow("ours, but our core is serving it")
            << "http://127.0.0.1:10809" << true << true;
    }
    void leftoverProxyResetSparesTheUsersProxy()
    {
        QFETCH(QString, server);
        QFETCH(bool, coreRunning);
        QFETCH(bool, stillOn);
        LauncherRig rig;
        if (coreRunning)
            QVERIFY(QCoro::waitFor(rig.launcher.startProxy(QStringLiteral("{}"), false)));
        rig.proxy.enabled = true;
        rig.proxy.server = server;
        QCoro::waitFor(rig.launcher.resetLeftoverProxy());
        QCOMPARE(rig.proxy.enabled, stillOn);
    }

    // stopProxy does not wait for the core, yet a core deaf to SIGTERM does
    // not outlive it for long.
    void coreIgnoringTerminationIsKilled()
    {
        LauncherRig rig({}, true);
        QVERIFY(QCoro::waitFor(rig.launcher.startProxy(QStringLiteral("{}"), false)));
        const qint64 pid = rig.launcher.corePid();
        QTest::qWait(200); // let the shell set its trap
        QVERIFY(QCoro::waitFor(rig.launcher.stopProxy()));
        QVERIFY(alive(pid));
        QTRY_VERIFY_WITH_TIMEOUT(!alive(pid), 6000);
    }

    // The verdict from the listening sockets alone, for core pid 7 on ports
    // 1 and 2. Written "address:port=pid+pid", ";" between sockets; "/udp"
    // after the port of a UDP socket, "other" for a holder known not to be
    // the core but not named.
    void readinessFromListeningSockets_data()
    {
        using V = CoreReadiness::Verdict;
        QTest::addColumn<QString>("sockets");
        QTest::addColumn<V>("verdict");
        QTest::addColumn<QString>("culprit");
        QTest::newRow("nothing yet") << "" << V::NotYet << "";
        QTest::newRow("one of two ports") << "127.0.0.1:1=7" << V::NotYet << "";
        QTest::newRow("both on 127.0.0.1") << "127.0.0.1:1=7;127.0.0.1:2=7" << V::Ready << "";
        QTest::newRow("also on ::1") << "127.0.0.1:1=7;127.0.0.1:2=7;[::1]:2=7" << V::Ready << "";
        QTest::newRow("only on ::1, which the proxy does not use")
            << "127.0.0.1:1=7;[::1]:2=7" << V::NotYet << "";
        QTest::newRow("shared with a child it started")
            << "127.0.0.1:1=7+9;127.0.0.1:2=7" << V::Ready << "";
        QTest::newRow("the core's loopback listener at another port")
            << "127.0.0.1:1=7;127.0.0.1:2=7;127.0.0.1:3=7;[::1]:4/udp=7" << V::Ready << "";
        QTest::newRow("others' listeners at other ports do not matter")
            << "127.0.0.1:1=7;127.0.0.1:2=7;0.0.0.0:4=8;*:5=;0.0.0.0:6/udp=8" << V::Ready << "";
        QTest::newRow("the core on 0.0.0.0 at another port")
            << "127.0.0.1:1=7;127.0.0.1:2=7;0.0.0.0:3=7" << V::BeyondThisDevice << "0.0.0.0:3";
        QTest::newRow("the core on [::] at another port")
            << "127.0.0.1:1=7;127.0.0.1:2=7;[::]:3=7" << V::BeyondThisDevice << "[::]:3";
        QTest::newRow("the core on a LAN address at another port")
            << "127.0.0.1:1=7;127.0.0.1:2=7;192.168.1.20:3=7" << V::BeyondThisDevice
            << "192.168.1.20:3";
        QTest::newRow("the core's UDP socket on 0.0.0.0 at another port")
            << "127.0.0.1:1=7;127.0.0.1:2=7;0.0.0.0:3/udp=7" << V::BeyondThisDevice << "0.0.0.0:3";
        QTest::newRow("the core's UDP socket on a port of its own, on loopback")
            << "127.0.0.1:1=7;127.0.0.1:2=7;127.0.0.1:1/udp=7" << V::Ready << "";
        QTest::newRow("UDP of another process on a core port")
            << "127.0.0.1:1=7;127.0.0.1:2=7;127.0.0.1:2/udp=8" << V::Ready << "";
        QTest::newRow("a core port held by another, known but not named")
            << "127.0.0.1:1=7;127.0.0.1:2=7;127.0.0.1:2=other" << V::PortTaken << "127.0.0.1:2";
        QTest::newRow("0.0.0.0 beside loopback")
            << "127.0.0.1:1=7;0.0.0.0:1=7;127.0.0.1:2=7" << V::BeyondThisDevice << "0.0.0.0:1";
        QTest::newRow("all IPv6") << "127.0.0.1:1=7;[::]:2=7" << V::BeyondThisDevice << "[::]:2";
        QTest::newRow("a LAN address, before it opened the rest")
            << "10.1.2.3:2=7" << V::BeyondThisDevice << "10.1.2.3:2";
        QTest::newRow("another process beside the core")
            << "127.0.0.1:1=7;127.0.0.1:2=7;127.0.0.1:2=8" << V::PortTaken << "127.0.0.1:2";
        QTest::newRow("another process, before the core")
            << "127.0.0.1:1=8" << V::PortTaken << "127.0.0.1:1";
        // Perhaps the core's own, opened while ss was looking: looked at again.
        QTest::newRow("a holder the system does not name")
            << "127.0.0.1:1=;127.0.0.1:2=7" << V::NotYet << "127.0.0.1:1";
        QTest::newRow("unnamed beside the core's own")
            << "127.0.0.1:1=7;127.0.0.1:2=7;127.0.0.1:2=" << V::NotYet << "127.0.0.1:2";
        QTest::newRow("open to all is worse than taken")
            << "127.0.0.1:1=8;0.0.0.0:2=7" << V::BeyondThisDevice << "0.0.0.0:2";
    }
    void readinessFromListeningSockets()
    {
        QFETCH(QString, sockets);
        QFETCH(CoreReadiness::Verdict, verdict);
        QFETCH(QString, culprit);
        QList<ListeningSocket> list;
        for (const QString& item : sockets.split(u';', Qt::SkipEmptyParts)) {
            const QStringList parts = item.split(u'=');
            QString address = parts[0];
            const bool udp = address.endsWith(QLatin1String("/udp"));
            if (udp)
                address.chop(4);
            ListeningSocket socket = ListeningSocket::at(address);
            socket.protocol = udp ? ListeningSocket::Protocol::Udp : ListeningSocket::Protocol::Tcp;
            for (const QString& pid : parts[1].split(u'+', Qt::SkipEmptyParts)) {
                if (pid == QLatin1String("other"))
                    socket.heldByOther = true;
                else
                    socket.pids << pid.toLongLong();
            }
            list << socket;
        }
        const CoreReadiness readiness = CoreReadiness::judge(list, 7, { 1, 2 });
        QCOMPARE(readiness.verdict, verdict);
        const QString seen = readiness.socket.port == 0
            ? QString()
            : QStringLiteral("%1:%2").arg(readiness.socket.address).arg(readiness.socket.port);
        QCOMPARE(seen, culprit);
    }

    // A core's UDP socket beyond loopback is an open door only where the
    // core receives: at the ports its inbounds name. Elsewhere it is the
    // socket of an outbound dial (DNS, a UDP flow), bound to the wildcard
    // address at a port the system picked. A configuration that cannot be
    // read whole leaves every UDP socket judged.
    void udpJudgedWhereTheCoreReceives_data()
    {
        using V = CoreReadiness::Verdict;
        QTest::addColumn<QString>("configuration");
        QTest::addColumn<QString>("further"); // a further socket of the core
        QTest::addColumn<V>("verdict");
        const QString two = QStringLiteral(R"({"inbounds":[{"port":1},{"port":"2"}]})");
        QTest::newRow("an outbound's UDP socket on 0.0.0.0")
            << two << "0.0.0.0:40000/udp" << V::Ready;
        QTest::newRow("an outbound's UDP socket on [::]") << two << "[::]:40001/udp" << V::Ready;
        QTest::newRow("TCP at a port no inbound names still counts")
            << two << "0.0.0.0:40000" << V::BeyondThisDevice;
        QTest::newRow("UDP at a core port") << two << "0.0.0.0:2/udp" << V::BeyondThisDevice;
        QTest::newRow("UDP at a further inbound's port")
            << R"({"inbounds":[{"port":1},{"port":2},{"port":3,"protocol":"dokodemo-door"}]})"
            << "0.0.0.0:3/udp" << V::BeyondThisDevice;
        QTest::newRow("inside an inbound's range")
            << R"({"inbounds":[{"port":1},{"port":2},{"port":"5000-5010"}]})"
            << "[::]:5005/udp" << V::BeyondThisDevice;
        QTest::newRow("in an inbound's list of ports")
            << R"({"inbounds":[{"port":1},{"port":2},{"port":"53, 5353"}]})"
            << "0.0.0.0:5353/udp" << V::BeyondThisDevice;
        QTest::newRow("outside the range") << R"({"inbounds":[{"port":1},{"port":"2-3"}]})"
                                           << "0.0.0.0:4/udp" << V::Ready;
        QTest::newRow("older names, other letter case")
            << R"({"Inbounds":[{"port":1},{"port":2}],"inboundDetour":[{"PORT":3}]})"
            << "0.0.0.0:3/udp" << V::BeyondThisDevice;
        QTest::newRow("the oldest name, one inbound")
            << R"({"inbounds":[{"port":1},{"port":2}],"inbound":{"port":3}})"
            << "0.0.0.0:3/udp" << V::BeyondThisDevice;
        QTest::newRow("a port from the environment")
            << R"({"inbounds":[{"port":1},{"port":2},{"port":"env:P"}]})"
            << "0.0.0.0:40000/udp" << V::BeyondThisDevice;
        QTest::newRow("an inbound without a port")
            << R"({"inbounds":[{"port":1},{"port":2},{"listen":"0.0.0.0"}]})"
            << "0.0.0.0:40000/udp" << V::BeyondThisDevice;
        QTest::newRow("comments the core would skip")
            << "// lines\n{\"inbounds\":[{\"port\":1},{\"port\":2}]}"
            << "0.0.0.0:40000/udp" << V::BeyondThisDevice;
        QTest::newRow("no inbounds") << "{}"
                                     << "0.0.0.0:40000/udp" << V::BeyondThisDevice;
        QTest::newRow("inbounds not a list") << R"({"inbounds":{"port":1}})"
                                             << "0.0.0.0:40000/udp" << V::BeyondThisDevice;
    }
    void udpJudgedWhereTheCoreReceives()
    {
        QFETCH(QString, configuration);
        QFETCH(QString, further);
        QFETCH(CoreReadiness::Verdict, verdict);
        QString address = further;
        const bool udp = address.endsWith(QLatin1String("/udp"));
        if (udp)
            address.chop(4);
        ListeningSocket extra = ListeningSocket::at(address);
        extra.protocol = udp ? ListeningSocket::Protocol::Udp : ListeningSocket::Protocol::Tcp;
        extra.pids = { 7 };
        const QList<ListeningSocket> sockets { { QStringLiteral("127.0.0.1"), 1, { 7 } },
                                               { QStringLiteral("127.0.0.1"), 2, { 7 } },
                                               extra };
        const CoreReadiness readiness = CoreReadiness::judge(
            sockets, 7, { 1, 2 }, CoreReadiness::inboundPorts(configuration));
        QCOMPARE(readiness.verdict, verdict);
        if (verdict == CoreReadiness::Verdict::BeyondThisDevice)
            QCOMPARE(readiness.socket, extra);
    }

    // Debian's v2ray as the core, dialing out over UDP while its start is
    // judged: before the launcher's first look, a datagram goes through the
    // core's SOCKS port to a socket of the test's own, so the core holds the
    // unconnected wildcard socket of that flow. It is ready all the same.
    void realCoreDialingOutOverUdpIsReady()
    {
        QString v2ray = QStringLiteral(KESTRO_SOURCE_DIR "/.deps/v2ray/usr/bin/v2ray");
        if (!QFileInfo(v2ray).isExecutable())
            v2ray = QStandardPaths::findExecutable(QStringLiteral("v2ray"));
        if (v2ray.isEmpty())
            QSKIP("no v2ray here");
        ProcessCommandRunner runner;
        if (!QCoro::waitFor(LinuxProcessProbe(runner).listeningSockets({}, 0)))
            QSKIP("neither /proc/net nor ss here");
        QUdpSocket target;
        QVERIFY(target.bind(QHostAddress::LocalHost, 0));
        QList<quint16> ports;
        {
            QTcpServer first, second;
            QVERIFY(first.listen(QHostAddress::LocalHost, 0));
            QVERIFY(second.listen(QHostAddress::LocalHost, 0));
            ports = { first.serverPort(), second.serverPort() };
        }
        const QString configuration
            = QStringLiteral(R"({"log":{"loglevel":"warning"},)"
                             R"("inbounds":[{"listen":"127.0.0.1","port":%1,"protocol":"socks",)"
                             R"("settings":{"auth":"noauth","udp":true,"ip":"127.0.0.1"}},)"
                             R"({"listen":"127.0.0.1","port":%2,"protocol":"http"}],)"
                             R"("outbounds":[{"protocol":"freedom"}]})")
                  .arg(ports[0])
                  .arg(ports[1]);
        auto probe = std::make_shared<UdpFlowFirstProbe>(runner, ports[0], target);
        LauncherRig rig(
            ports, false,
            [v2ray](bool) {
                return CoreCommand { v2ray,
                                     { QStringLiteral("-config"), QStringLiteral("stdin:") } };
            },
            probe);

        bool started = false;
        QString error;
        QCoro::waitFor([&]() -> QCoro::Task<> {
            try {
                started = co_await rig.launcher.startProxy(configuration, false);
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            }
        }());
        QVERIFY2(probe->flowArrived, qPrintable(probe->trouble));
        QCOMPARE(error, QString());
        QVERIFY(started);
        QVERIFY(rig.proxy.enabled);

        // The premise: the core held a UDP socket on a wildcard address.
        const qint64 core = rig.launcher.corePid();
        const std::optional<QList<ListeningSocket>> sockets
            = QCoro::waitFor(LinuxProcessProbe(runner).listeningSockets(ports, core));
        QVERIFY(sockets);
        QVERIFY(std::any_of(sockets->cbegin(), sockets->cend(), [&](const ListeningSocket& s) {
            return s.protocol == ListeningSocket::Protocol::Udp && s.pids.contains(core)
                && !s.isLoopbackOnly();
        }));
        QCoro::waitFor(rig.launcher.stopProxy());
        QTRY_VERIFY(!rig.launcher.isCoreRunning());
    }

    // The core's output reaches the diagnostics file a whole line at a time,
    // however the pipe cuts it: a secret whose value comes in a later read
    // than its name is redacted all the same, and the rest of an over-long
    // line is not logged as a line of its own.
    void coreOutputIsLoggedByWholeLines_data()
    {
        QTest::addColumn<QStringList>("writes"); // each flushed, a pause between
        QTest::addColumn<QString>("logged"); // one line of the log
        QTest::addColumn<QString>("secret"); // never in the log
        QTest::newRow("a value split between two writes")
            << QStringList { QStringLiteral(R"({"users":[{"id":"b831381d-6324-4d53-ad4f-)"),
                             QStringLiteral(R"(8cda48b30811","alterId":0}]}\n)") }
            << QStringLiteral(R"({"users":[{"id":"[redacted]","alterId":0}]})")
            << QStringLiteral("8cda48b30811");
        QTest::newRow("a name split between two writes")
            << QStringList { QStringLiteral(R"(account {"user":"u","pa)"),
                             QStringLiteral(R"(ss":"s3cret"}\n)") }
            << QStringLiteral(R"(account {"user":"u","pass":"[redacted]"})")
            << QStringLiteral("s3cret");
        QTest::newRow("an over-long line, its secret beyond the cap")
            << QStringList { QString(5000, u'x') + QStringLiteral(R"({"pass":"s3)"),
                             QStringLiteral(R"(cret"}\nnext line\n)") }
            << QStringLiteral("next line") << QStringLiteral("cret");
    }
    void coreOutputIsLoggedByWholeLines()
    {
        QFETCH(QStringList, writes);
        QFETCH(QString, logged);
        QFETCH(QString, secret);
        if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
            QSKIP("no python3 for the stand-in core");
        QLoggingCategory::setFilterRules(QStringLiteral("kestro.core.debug=true"));
        const QString script = QStringLiteral(
            "import sys,time\n"
            "sys.stdin.read()\n"
            "for piece in sys.argv[1:]:\n"
            "    sys.stdout.write(piece.replace('\\\\n','\\n')); sys.stdout.flush(); "
            "time.sleep(0.2)\n"
            "sys.stdout.write('the end\\n'); sys.stdout.flush()\n"
            "time.sleep(30)\n");
        LauncherRig rig({}, false, [script, writes](bool) {
            return CoreCommand { QStringLiteral("python3"),
                                 QStringList { QStringLiteral("-c"), script } + writes };
        });
        QTemporaryDir logs;
        DebugLogFile file(logs.path());
        installDebugLogFile(&file);
        const auto content = [&] {
            QFile log(file.pathOf(0));
            return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
        };
        QVERIFY(QCoro::waitFor(rig.launcher.startProxy(QStringLiteral("{}"), false)));
        QTRY_VERIFY_WITH_TIMEOUT(content().contains(QLatin1String("the end")), 5000);
        installDebugLogFile(nullptr);
        QCoro::waitFor(rig.launcher.stopProxy());

        QStringList lines;
        for (const QString& line : content().split(u'\n', Qt::SkipEmptyParts))
            lines << line.mid(line.indexOf(u' ') + 1); // after the time stamp
        QVERIFY2(lines.contains(logged), qPrintable(lines.join(u'\n').left(2000)));
        QVERIFY(!content().contains(secret));
        for (const QString& line : lines)
            QVERIFY(line.size() < 4200);
    }

    // The real probe on a real "core" that listens where it is told: the
    // launcher sees its own child's sockets and their addresses.
    void realCoreIsJudgedByWhereItListens_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("further"); // "tcp|udp ADDRESS" at a port of its own
        QTest::addColumn<bool>("ready");
        QTest::newRow("loopback") << "127.0.0.1"
                                  << "" << true;
        QTest::newRow("loopback, and loopback at another port") << "127.0.0.1"
                                                                << "tcp 127.0.0.1" << true;
        QTest::newRow("every address") << "0.0.0.0"
                                       << "" << false;
        QTest::newRow("loopback, and every IPv4 address at another port") << "127.0.0.1"
                                                                          << "tcp 0.0.0.0" << false;
        QTest::newRow("loopback, and every IPv6 address at another port") << "127.0.0.1"
                                                                          << "tcp ::" << false;
        QTest::newRow("loopback, and UDP on every address at another port")
            << "127.0.0.1"
            << "udp 0.0.0.0" << false;
    }
    void realCoreIsJudgedByWhereItListens()
    {
        QFETCH(QString, address);
        QFETCH(QString, further);
        QFETCH(bool, ready);
        if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
            QSKIP("no python3 for the stand-in core");
        ProcessCommandRunner runner;
        QList<quint16> ports;
        quint16 furtherPort = 0;
        {
            // All held at once: different ports.
            QTcpServer first, second, third;
            QVERIFY(first.listen(QHostAddress::LocalHost, 0));
            QVERIFY(second.listen(QHostAddress::LocalHost, 0));
            QVERIFY(third.listen(QHostAddress::LocalHost, 0));
            ports = { first.serverPort(), second.serverPort() };
            furtherPort = third.serverPort();
        }
        if (!QCoro::waitFor(LinuxProcessProbe(runner).listeningSockets(ports, 0)))
            QSKIP("neither /proc/net nor ss here");
        const QString inbound
            = further.isEmpty() ? QString() : further + u' ' + QString::number(furtherPort);
        LauncherRig rig(ports, false, listeningCore(address, ports, inbound));

        std::optional<CoreNotListening::Reason> refusal;
        bool started = false;
        QCoro::waitFor([&]() -> QCoro::Task<> {
            try {
                started = co_await rig.launcher.startProxy(QStringLiteral("{}"), false);
            } catch (const CoreNotListening& error) {
                refusal = error.reason();
            }
        }());
        QCOMPARE(started, ready);
        QCOMPARE(refusal.has_value(), !ready);
        if (ready) {
            QVERIFY(rig.proxy.enabled);
            QVERIFY(rig.launcher.isCoreRunning());
        } else {
            QCOMPARE(*refusal, CoreNotListening::Reason::BeyondThisDevice);
            QVERIFY(rig.proxy.calls.isEmpty());
            QTRY_VERIFY(!rig.launcher.isCoreRunning());
        }
    }

    // The launcher goes with the process, possibly while a start waits for
    // its core. Where the system lists no sockets, the wait asks the ports
    // themselves: a launcher deleted during that question must end the
    // start quietly, touching nothing of itself (before, it read its freed
    // settings and reported a core that never listened).
    void launcherGoneWhileAskingThePortsEndsTheStart()
    {
        QTcpServer first;
        QVERIFY(first.listen(QHostAddress::LocalHost, 0));
        const quint16 port = first.serverPort();
        first.close(); // free when the launcher checks it
        QTcpSocket filler;
        auto probe = std::make_shared<FakeProcessProbe>();
        TestPreferences prefs;
        FakeSystemProxy proxy;
        CoreLauncher::Platform platform;
        platform.os = OsKind::Linux;
        platform.coreCommand = [](bool) {
            return CoreCommand { QStringLiteral("/bin/sh"),
                                 { QStringLiteral("-c"),
                                   QStringLiteral("cat >/dev/null; exec sleep 30") } };
        };
        platform.systemProxy = &proxy;
        platform.probe = probe;
        platform.corePorts = { port };
        platform.listenDeadline = std::chrono::milliseconds(0);
        QPointer<CoreLauncher> launcher = new CoreLauncher(std::move(platform));
        probe->sockets = [&]() -> std::optional<QList<ListeningSocket>> {
            // The port's queue of connections is full by now: asking it
            // waits, and the launcher is gone at the next turn of the event
            // loop, during that wait.
            first.setListenBacklogSize(0);
            first.listen(QHostAddress::LocalHost, port);
            first.pauseAccepting();
            filler.connectToHost(QHostAddress::LocalHost, port);
            filler.waitForConnected(1000);
            QTimer::singleShot(0, [&] { delete launcher.data(); });
            return std::nullopt;
        };

        std::optional<bool> started;
        QString error;
        QCoro::waitFor([&]() -> QCoro::Task<> {
            try {
                started = co_await launcher->startProxy(QStringLiteral("{}"), false);
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            }
        }());
        QVERIFY(!launcher);
        QCOMPARE(error, QString());
        QCOMPARE(started, std::optional<bool>(false));
        QVERIFY(proxy.calls.isEmpty());
    }

    void forcedEndComesSoonerOnWindows()
    {
        QVERIFY(CoreLauncher::forcedEndAfter(OsKind::Windows) < std::chrono::seconds(1));
        QCOMPARE(CoreLauncher::forcedEndAfter(OsKind::Linux), std::chrono::milliseconds(3000));
        QCOMPARE(CoreLauncher::forcedEndAfter(OsKind::MacOS), std::chrono::milliseconds(3000));
    }
};

QTEST_GUILESS_MAIN(TestCoreLauncher)
#include "tst_core_launcher.moc"
