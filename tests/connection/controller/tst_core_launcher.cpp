#include "connection/controller/CoreLauncher.h"
#include "connection/controller/CoreNotListening.h"
#include "connection/controller/CorePortBusy.h"
#include "connection/controller/CoreReadiness.h"
#include "platform/ProcessCommandRunner.h"
#include "platform/linux/LinuxProcessProbe.h"
#include "support/FakeProcessProbe.h"
#include "support/FakeSystemProxy.h"
#include "support/TestPreferences.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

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

// A launcher over the fake proxy, this machine's process probe and a pid file
// in a folder of its own. The "core" is a shell that swallows its input and
// runs until it is ended; `ignoreTerm` makes it deaf to SIGTERM.
struct LauncherRig
{
    explicit LauncherRig(QList<quint16> ports = {}, bool ignoreTerm = false,
                         std::function<CoreCommand(bool)> command = {})
        : launcher(platform(std::move(ports), ignoreTerm, std::move(command)))
    {
    }

    CoreLauncher::Platform platform(QList<quint16> ports, bool ignoreTerm,
                                    std::function<CoreCommand(bool)> command)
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
        p.probe = std::make_shared<LinuxProcessProbe>(runner);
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
