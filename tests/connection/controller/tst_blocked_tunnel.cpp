#include "connection/ConnectionNotices.h"
#include "connection/ConnectionStatus.h"
#include "connection/controller/ConnectionController.h"
#include "connection/controller/CoreLauncher.h"
#include "connection/core/LinuxTunnelProgram.h"
#include "connection/core/TunnelGuard.h"
#include "l10n/S.h"
#include "platform/CommandRunner.h"
#include "platform/DesktopNotifications.h"
#include "prefs/PrefKeys.h"
#include "support/AnswerGate.h"
#include "support/FakeLineService.h"
#include "support/FakeSystemProxy.h"
#include "support/RecordingScreenContext.h"
#include "support/TestPreferences.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace kestro;
using namespace kestro::test;

Q_DECLARE_METATYPE(kestro::ConnectionState)

namespace {

// The machine as the guard sees it: the marker a tunnel program keeps while
// its guard stands, and what `kvt release` does to it. The release is held
// until the test lets it answer, as a password prompt would.
struct GuardWorld final : CommandRunner
{
    struct Call
    {
        QString program;
        QStringList arguments;
        bool patient;
    };

    QCoro::Task<CommandResult> run(QString program, QStringList arguments) override
    {
        return answer(std::move(program), std::move(arguments), false);
    }
    QCoro::Task<CommandResult> runWhileUserAnswers(QString program, QStringList arguments) override
    {
        return answer(std::move(program), std::move(arguments), true);
    }
    QCoro::Task<CommandResult> answer(QString program, QStringList arguments, bool patient)
    {
        calls.append({ program, arguments, patient });
        co_await gate.pass();
        CommandResult result;
        result.started = releaseStarts;
        result.exitCode = releaseStatus;
        if (result.succeeded())
            marker = false;
        co_return result;
    }

    bool marker = false;
    bool otherProgram = false;
    bool releaseStarts = true;
    int releaseStatus = 0;
    QList<Call> calls;
    AnswerGate gate;
};

struct Notices final : DesktopNotifications
{
    void show(const QString& summary, const QString& body) override
    {
        shown.append(summary + u'|' + body);
    }
    QStringList shown;
};

// A Linux client in tunnel mode over a stand-in of the tunnel program
// (tests/support/fake_tunnel_program.py, run as "pkexec"), with the guard
// of GuardWorld. "Our" program runs while the launcher's process does.
struct Rig
{
    explicit Rig(TestPreferences& prefs)
        : launcher(platform())
        , controller(launcher, service, prefs.source(),
                     { [] { return std::optional<QString>(QStringLiteral("line-1")); },
                       [] { return QStringLiteral("auto"); } },
                     &context)
        , guard(guardPlatform())
    {
        QCoro::waitFor(prefs.store().setInt(PrefKeys::pref_setting_interface_mode, 0));
        controller.setTunnelGuard(&guard);
        controller.setRetryTiming({ std::chrono::milliseconds(50), std::chrono::seconds(10) });
        QObject::connect(&controller, &ConnectionController::stateChanged, &status,
                         &ConnectionStatus::setState);
        status.setLineName(QStringLiteral("Tokyo 01"));
    }

    CoreLauncher::Platform platform()
    {
        const QString pkexec = dir.filePath(QStringLiteral("pkexec"));
        QFile::link(QStringLiteral(KESTRO_SOURCE_DIR "/tests/support/fake_tunnel_program.py"),
                    pkexec);
        CoreLauncher::Platform p;
        p.os = OsKind::Linux;
        p.coreCommand = [this, pkexec](bool) {
            return CoreCommand { pkexec, { behaviour, dir.filePath(QStringLiteral("record")) } };
        };
        p.systemProxy = &proxy;
        p.corePorts = {};
        p.tunnelSpeaksOnOutput = true;
        p.tunnelReadyDeadline = std::chrono::milliseconds(500);
        return p;
    }

    TunnelGuard::Platform guardPlatform()
    {
        TunnelGuard::Platform p;
        p.standing = [this] { return world->marker; };
        p.programRunning = [this] { return world->otherProgram || launcher.isCoreRunning(); };
        p.releaseCommand = [this]() -> std::optional<CoreCommand> {
            if (!releaseProgram)
                return std::nullopt;
            return LinuxTunnelProgram::releaseCommand(*releaseProgram, false);
        };
        p.patientRunner = world;
        p.boundedRunner = world;
        return p;
    }

    // Connects and waits until connected.
    void connect()
    {
        const int index = static_cast<int>(service.requests.size());
        QCoro::waitFor(controller.startVPN());
        service.answer(index, FakeLineService::connected(QStringLiteral("{}")));
    }

    QTemporaryDir dir;
    QString behaviour = QStringLiteral("ready");
    std::optional<QString> releaseProgram = QStringLiteral("/usr/lib/kestro/kvt");
    std::shared_ptr<GuardWorld> world = std::make_shared<GuardWorld>();
    FakeSystemProxy proxy;
    FakeLineService service;
    RecordingScreenContext context;
    CoreLauncher launcher;
    ConnectionController controller;
    TunnelGuard guard;
    ConnectionStatus status;
    QSignalSpy blocked { &controller, &ConnectionController::trafficBlocked };
};

const QStringList kReleaseThroughPkexec { QStringLiteral("--disable-internal-agent"),
                                          QStringLiteral("/usr/lib/kestro/kvt"),
                                          QStringLiteral("release") };

} // namespace

class TestBlockedTunnel : public QObject
{
    Q_OBJECT
private:
    TestPreferences m_prefs;

    // Brings the rig to Blocked the way a start after a crash sees it.
    static void blockAtStart(Rig& rig)
    {
        rig.world->marker = true;
        rig.controller.checkLeftGuard();
        QCOMPARE(rig.controller.state(), ConnectionState::Blocked);
    }

private slots:
    void init() { m_prefs.reset(); }

    // A tunnel program that ends on its own after it started leaves its
    // guard standing: the client says traffic is blocked instead of
    // "disconnected", and lifts nothing by itself. A program the client
    // stopped (or that never put a guard up) leaves the network open, and
    // the client says disconnected as before.
    void programEndingOnItsOwnLeavesTrafficBlocked_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("guardStands");
        for (const bool stands : { true, false }) {
            const char* suffix = stands ? ", guard stands" : ", no guard";
            QTest::addRow("ends twice%s", suffix) << "ends twice" << stands;
            QTest::addRow("ends after started%s", suffix) << "ends after started" << stands;
            QTest::addRow("never ready%s", suffix) << "never ready" << stands;
            QTest::addRow("prompt dismissed%s", suffix) << "prompt dismissed" << stands;
        }
    }
    void programEndingOnItsOwnLeavesTrafficBlocked()
    {
        QFETCH(QString, how);
        QFETCH(bool, guardStands);
        Rig rig(m_prefs);
        QSignalSpy failed(&rig.controller, &ConnectionController::connectFailed);
        QSignalSpy dropped(&rig.controller, &ConnectionController::connectionDropped);
        // The guard goes up as the program starts.
        rig.world->marker = guardStands;
        if (how == QLatin1String("ends twice")) {
            rig.behaviour = QStringLiteral("ready-exit:1");
            rig.connect();
            QTRY_COMPARE(rig.controller.state(), ConnectionState::Connected);
            // Ends, is started once more, comes back and ends again at once.
            QTRY_COMPARE_WITH_TIMEOUT(dropped.count(), 1, 5000);
        } else if (how == QLatin1String("ends after started")) {
            rig.behaviour = QStringLiteral("started-exit:1");
            rig.connect();
            QTRY_COMPARE(failed.count(), 1);
        } else if (how == QLatin1String("never ready")) {
            // Given up by the client: it closes the program's lifeline, and a
            // program still running takes its own guard down.
            rig.behaviour = QStringLiteral("never-ready");
            rig.connect();
            QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 5000);
        } else {
            // A guard from before this connect (asked while blocked) stays
            // when the new program is not allowed to run.
            rig.behaviour = QStringLiteral("exit:126");
            rig.connect();
            QTRY_COMPARE(failed.count(), 1);
        }
        const bool blocked = guardStands && how != QLatin1String("never ready");
        const ConnectionState settled
            = blocked ? ConnectionState::Blocked : ConnectionState::Disconnected;
        QTRY_COMPARE(rig.controller.state(), settled);
        QTRY_VERIFY(!rig.launcher.isCoreRunning());
        QCOMPARE(rig.controller.state(), settled);
        QCOMPARE(rig.blocked.count(), blocked ? 1 : 0);
        QVERIFY(rig.world->calls.isEmpty());
        if (!blocked)
            return;
        const QString message = S::current().traffic_blocked_message();
        QCOMPARE(rig.blocked.first().at(0).toString(), message);
        QCOMPARE(rig.context.messages.last(), message);
        QCOMPARE(rig.status.phase(), ConnectionStatus::Phase::Blocked);
        QCOMPARE(rig.status.stateText(), S::current().traffic_blocked());
        QCOMPARE(rig.status.toolTip(),
                 S::current().tray_tooltip_blocked().arg(S::current().app_name()));
        QCOMPARE(rig.status.actionText(), S::current().tray_restore_direct_access());
        QVERIFY(rig.status.actionEnabled());
        QVERIFY(!rig.status.actionConnects());

        // Lifted, the connection is simply off: the drop or failure that
        // led to the block is not shown again.
        QCoro::waitFor(rig.controller.stopVPN());
        QTRY_COMPARE(rig.controller.state(), ConnectionState::Disconnected);
        QCOMPARE(rig.world->calls.size(), 1);
        QCOMPARE(rig.status.phase(), ConnectionStatus::Phase::Disconnected);
        QCOMPARE(rig.status.stateText(), S::current().Disconnected());
    }

    // Disconnect while blocked asks the program to release the guard, the
    // way a connect starts it (through pkexec), and says disconnected only
    // once that has succeeded. The release may wait on a password prompt:
    // until it answers the state stays "disconnecting".
    void disconnectReleasesTheGuard_data()
    {
        QTest::addColumn<bool>("starts");
        QTest::addColumn<int>("status");
        QTest::addColumn<ConnectionState>("settled");
        QTest::newRow("released") << true << 0 << ConnectionState::Disconnected;
        // Another tunnel program took the adapter, and its guard, meanwhile.
        QTest::newRow("another program holds it") << true << 75 << ConnectionState::Disconnected;
        QTest::newRow("prompt dismissed") << true << 126 << ConnectionState::Blocked;
        QTest::newRow("not authorised") << true << 127 << ConnectionState::Blocked;
        QTest::newRow("release failed") << true << 1 << ConnectionState::Blocked;
        QTest::newRow("pkexec missing") << false << -1 << ConnectionState::Blocked;
    }
    void disconnectReleasesTheGuard()
    {
        QFETCH(bool, starts);
        QFETCH(int, status);
        QFETCH(ConnectionState, settled);
        Rig rig(m_prefs);
        blockAtStart(rig);
        rig.world->releaseStarts = starts;
        rig.world->releaseStatus = status;
        rig.world->gate.hold();
        rig.context.messages.clear();

        // Not waited for: the release is held.
        QCoro::Task<> stopping = rig.controller.stopVPN();
        QTRY_COMPARE(rig.world->calls.size(), 1);
        QCOMPARE(rig.world->calls.first().program, QStringLiteral("/usr/bin/pkexec"));
        QCOMPARE(rig.world->calls.first().arguments, kReleaseThroughPkexec);
        QVERIFY(rig.world->calls.first().patient);
        QCOMPARE(rig.world->gate.waiting(), 1);
        QCOMPARE(rig.controller.state(), ConnectionState::Disconnecting);

        rig.world->gate.release();
        QTRY_COMPARE(rig.controller.state(), settled);
        if (settled == ConnectionState::Blocked) {
            QCOMPARE(rig.context.messages, QStringList { S::current().tunnel_release_failed() });
            QCOMPARE(rig.blocked.count(), 2);
            QCOMPARE(rig.status.phase(), ConnectionStatus::Phase::Blocked);
        } else {
            QVERIFY(rig.context.messages.isEmpty());
            QCOMPARE(rig.status.phase(), ConnectionStatus::Phase::Disconnected);
        }
    }

    // No program may run here (an installed one others can change): there
    // is nothing to release with, and the block is said to stay.
    void disconnectWithoutAProgramKeepsTheBlock()
    {
        Rig rig(m_prefs);
        blockAtStart(rig);
        rig.releaseProgram.reset();
        QCoro::waitFor(rig.controller.stopVPN());
        QTRY_COMPARE(rig.controller.state(), ConnectionState::Blocked);
        QVERIFY(rig.world->calls.isEmpty());
        QCOMPARE(rig.context.messages.last(), S::current().tunnel_release_failed());
    }

    // Between a program's end and its one restart nothing runs, and its
    // guard stands: a disconnect then lifts it too, and no restart follows.
    void disconnectBeforeTheRestartReleases()
    {
        Rig rig(m_prefs);
        rig.controller.setRetryTiming({ std::chrono::seconds(3), std::chrono::seconds(10) });
        rig.behaviour = QStringLiteral("ready-exit:1");
        rig.world->marker = true;
        rig.connect();
        QTRY_COMPARE(rig.controller.state(), ConnectionState::Connected);
        QTRY_VERIFY(!rig.launcher.isCoreRunning());
        QCOMPARE(rig.controller.state(), ConnectionState::Connecting);

        QCoro::waitFor(rig.controller.stopVPN());
        QTRY_COMPARE(rig.controller.state(), ConnectionState::Disconnected);
        QCOMPARE(rig.world->calls.size(), 1);
        QVERIFY(!rig.world->marker);
        // Past the restart's wait: nothing was started again.
        QTest::qWait(3200);
        QVERIFY(!rig.launcher.isCoreRunning());
        QCOMPARE(rig.controller.state(), ConnectionState::Disconnected);
        QCOMPARE(rig.service.requests.size(), 1);
    }

    // A connect while blocked starts a program that takes the guard over:
    // nothing is released, and its stop takes the guard down as usual.
    void connectWhileBlockedTakesTheGuardOver()
    {
        Rig rig(m_prefs);
        blockAtStart(rig);
        rig.connect();
        QTRY_COMPARE(rig.controller.state(), ConnectionState::Connected);
        QCOMPARE(rig.status.phase(), ConnectionStatus::Phase::Connected);
        QCoro::waitFor(rig.controller.stopVPN());
        QTRY_COMPARE(rig.controller.state(), ConnectionState::Disconnected);
        QVERIFY(rig.world->calls.isEmpty());
    }

    // A proxy core could not get past the guard: a proxy-mode connect while
    // blocked lifts it first, and starts no core when that fails.
    void proxyConnectWhileBlockedReleasesFirst_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<ConnectionState>("settled");
        QTest::newRow("released") << 0 << ConnectionState::Connected;
        QTest::newRow("prompt dismissed") << 126 << ConnectionState::Blocked;
    }
    void proxyConnectWhileBlockedReleasesFirst()
    {
        QFETCH(int, status);
        QFETCH(ConnectionState, settled);
        Rig rig(m_prefs);
        QCoro::waitFor(m_prefs.store().setInt(PrefKeys::pref_setting_interface_mode, 1));
        blockAtStart(rig);
        rig.world->releaseStatus = status;
        rig.world->gate.hold();
        QSignalSpy failed(&rig.controller, &ConnectionController::connectFailed);
        rig.connect();
        QTRY_COMPARE(rig.world->calls.size(), 1);
        QVERIFY(rig.world->calls.first().patient);
        QVERIFY(!rig.launcher.isCoreRunning());
        QCOMPARE(rig.controller.state(), ConnectionState::Connecting);

        rig.world->gate.release();
        QTRY_COMPARE(rig.controller.state(), settled);
        QCOMPARE(rig.launcher.isCoreRunning(), settled == ConnectionState::Connected);
        QCOMPARE(failed.count(), settled == ConnectionState::Connected ? 0 : 1);
        if (settled == ConnectionState::Blocked)
            QCOMPARE(rig.context.messages.last(), S::current().tunnel_release_failed());
        else
            QCoro::waitFor(rig.controller.stopVPN());
    }

    // At start-up a marker with no program running is a guard an earlier
    // run left; one with a program running is that program's own.
    void startUpShowsALeftGuard_data()
    {
        QTest::addColumn<bool>("marker");
        QTest::addColumn<bool>("programRuns");
        QTest::addColumn<ConnectionState>("state");
        QTest::newRow("left behind") << true << false << ConnectionState::Blocked;
        QTest::newRow("held by a running program") << true << true << ConnectionState::Disconnected;
        QTest::newRow("none") << false << false << ConnectionState::Disconnected;
    }
    void startUpShowsALeftGuard()
    {
        QFETCH(bool, marker);
        QFETCH(bool, programRuns);
        QFETCH(ConnectionState, state);
        Rig rig(m_prefs);
        rig.world->marker = marker;
        rig.world->otherProgram = programRuns;
        rig.controller.checkLeftGuard();
        QCOMPARE(rig.controller.state(), state);
        QCOMPARE(rig.blocked.count(), state == ConnectionState::Blocked ? 1 : 0);
    }

    // A quit while blocked releases too, through the bounded runner (a
    // prompt nobody answers must not hold the quit), and quits after it.
    void quitReleasesTheGuard()
    {
        Rig rig(m_prefs);
        blockAtStart(rig);
        rig.world->gate.hold();
        QList<int> quits;
        // Not waited for: the release is held.
        QCoro::Task<> quitting = rig.controller.exitApp([&quits](int code) { quits << code; });
        QTRY_COMPARE(rig.world->calls.size(), 1);
        QVERIFY(!rig.world->calls.first().patient);
        QVERIFY(quits.isEmpty());
        rig.world->gate.release();
        QTRY_COMPARE(quits, QList<int> { 0 });
        QCOMPARE(rig.controller.state(), ConnectionState::Disconnected);
        QVERIFY(!rig.world->marker);
    }

    // While the window is out of sight the desktop is told that traffic is
    // blocked and what lifts it.
    void hiddenWindowIsToldTrafficIsBlocked()
    {
        Rig rig(m_prefs);
        Notices notices;
        ConnectionNotices told(rig.controller, rig.status, notices, [] { return false; });
        blockAtStart(rig);
        QCOMPARE(notices.shown,
                 QStringList { S::current().traffic_blocked() + u'|'
                               + S::current().traffic_blocked_message() });
    }
};

QTEST_GUILESS_MAIN(TestBlockedTunnel)
#include "tst_blocked_tunnel.moc"
