// The app core owns the connection for the life of the process and undoes it
// whichever way the process ends.
#include "connection/Connection.h"
#include "core/AppCore.h"
#include "event/AppConfig.h"
#include "event/EventBus.h"
#include "event/model/ExitAppEvent.h"
#include "prefs/MemoryCredentialVault.h"
#include "prefs/PreferencesStore.h"
#include "prefs/PrefsTestSupport.h"
#include "prefs/Settings.h"
#include "support/FakeLineService.h"
#include "support/FakeSystemFacts.h"
#include "support/FakeSystemProxy.h"
#include "support/RecordingScreenContext.h"
#include "support/TestPreferences.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <signal.h>

using namespace kestro;
using namespace kestro::test;

Q_DECLARE_METATYPE(kestro::OsKind)

namespace {

// A proxy whose commands never come back, as with a hung settings daemon.
class HangingSystemProxy final : public SystemProxy
{
public:
    QCoro::Task<bool> isEnabled() override { co_return true; }
    QCoro::Task<bool> setEnabled(bool) override
    {
        co_await QCoro::sleepFor(std::chrono::minutes(10));
        co_return false;
    }
    QCoro::Task<bool> setServer(QString) override { co_return true; }
    QCoro::Task<std::optional<ProxyEndpoint>> activeServer() override
    {
        co_return ProxyEndpoint::parse(QStringLiteral("127.0.0.1:10809"));
    }
};

QCoro::Task<PreferencesStore*> loaded(PreferencesStore* store)
{
    co_return store;
}

bool alive(qint64 pid)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

// An app core over fakes; the "core" is a shell that swallows its input and
// stays alive until it is ended.
struct CoreRig
{
    // With `endTheApplication`, quitting ends the running event loop as in
    // the shipped client; otherwise it is only recorded. `preferences`: the
    // store the core is given; the process-wide one (`prefs`) when empty.
    explicit CoreRig(SystemProxy* systemProxy = nullptr, bool endTheApplication = false,
                     PreferencesSource preferences = {})
    {
        AppCore::Seams seams;
        seams.facts = &facts;
        seams.commands = &facts.runner;
        seams.preferences = std::move(preferences);
        seams.connection = [this, systemProxy](const SystemFacts&, PreferencesSource store,
                                               ScreenContext* screen) {
            auto lines = std::make_unique<FakeLineService>();
            service = lines.get();
            CoreLauncher::Platform platform {
                OsKind::Linux,
                [this](bool tunnelMode) {
                    tunnelModes.append(tunnelMode);
                    return CoreCommand { QStringLiteral("/bin/sh"),
                                         { QStringLiteral("-c"),
                                           QStringLiteral("cat > /dev/null; exec sleep 60") } };
                },
                systemProxy ? systemProxy : &proxy,
                nullptr,
                QString(),
                {}, // no port check: the fake core binds nothing
            };
            return std::make_unique<Connection>(std::move(lines), std::move(platform),
                                                std::move(store), screen);
        };
        seams.quit = [this, endTheApplication](int status) {
            quitStatus = status;
            if (endTheApplication)
                QCoreApplication::exit(status);
        };
        core = std::make_unique<AppCore>(std::move(seams));
        core->attachScreen(&screen);
        core->start();
    }

    // Connects through the fake service and answers once the core runs.
    qint64 connect()
    {
        QCoro::waitFor(
            core->connection().lines().selectLine(QStringLiteral("l1"), QStringLiteral("Line 1")));
        // The same line again: nothing restarts, so connect as the button would.
        if (core->connection().controller().state() == ConnectionState::Disconnected)
            QCoro::waitFor(core->connection().controller().startVPN());
        service->answer(static_cast<int>(service->requests.size()) - 1,
                        FakeLineService::connected(QStringLiteral("{}")));
        if (!QTest::qWaitFor([this] {
                return core->connection().controller().state() == ConnectionState::Connected;
            }))
            return 0;
        return core->connection().launcher().corePid();
    }

    TestPreferences prefs;
    FakeSystemFacts facts;
    FakeSystemProxy proxy;
    RecordingScreenContext screen;
    FakeLineService* service = nullptr;
    // The mode of each core started: true for the tunnel core.
    QList<bool> tunnelModes;
    int quitStatus = -1;
    std::unique_ptr<AppCore> core;
};

} // namespace

class TestAppCore : public QObject
{
    Q_OBJECT
private slots:
    void exitEventEndsCoreAndProxyThenQuits()
    {
        CoreRig rig;
        const qint64 pid = rig.connect();
        QVERIFY(alive(pid));
        QVERIFY(rig.proxy.enabled);

        AppConfig::GLOBAL_EVENT_BUS().fire(ExitAppEvent {});
        QTRY_COMPARE(rig.quitStatus, 0);
        QVERIFY(!rig.proxy.enabled);
        QTRY_VERIFY(!alive(pid));
        // The end of the application that follows has nothing left to do.
        QVERIFY(rig.core->isTornDown());
        const qsizetype calls = rig.proxy.calls.size();
        rig.core->tearDownNow();
        QCOMPARE(rig.proxy.calls.size(), calls);
    }

    // The connection keeps and reads its settings in the store the core was
    // given, whatever store the process has: the line choice, the mode,
    // block-ads and the interface mode (read by the connect request and by
    // the core's start).
    void theConnectionKeepsItsSettingsInTheCoresStore()
    {
        QTemporaryDir dir;
        PreferencesStore own(dir.filePath(QStringLiteral("own.json")),
                             std::make_unique<MemoryCredentialVault>());
        QCoro::waitFor(own.load());
        QCoro::waitFor(own.set(Settings::selectedLineLid, QStringLiteral("l2")));
        QCoro::waitFor(own.set(Settings::selectedLineName, QStringLiteral("Line 2")));
        QCoro::waitFor(own.set(Settings::connectionMode, QStringLiteral("global")));
        QCoro::waitFor(own.set(Settings::blockAds, 1));
        QCoro::waitFor(own.set(Settings::interfaceMode, 0));

        CoreRig rig(nullptr, false, [&own] { return loaded(&own); });
        ConnectionMode& mode = rig.core->connection().mode();
        LineList& lines = rig.core->connection().lines();
        QTRY_COMPARE(mode.value(), QStringLiteral("global"));
        QTRY_VERIFY(lines.selected().has_value());
        QCOMPARE(lines.selected()->lid, QStringLiteral("l2"));

        ConnectionController& controller = rig.core->connection().controller();
        QCoro::waitFor(controller.startVPN());
        QTRY_COMPARE(rig.service->requests.size(), 1);
        const LineConnect sent = rig.service->requests.first();
        QCOMPARE(sent.lid, QStringLiteral("l2"));
        QCOMPARE(sent.mode, QStringLiteral("global"));
        QCOMPARE(sent.ads, qint64(1));
        QCOMPARE(sent.interfaces, QStringLiteral("tun"));
        rig.service->answer(0, FakeLineService::connected(QStringLiteral("{}")));
        QTRY_COMPARE(controller.state(), ConnectionState::Connected);
        QCOMPARE(rig.tunnelModes, QList<bool> { true });

        QCoro::waitFor(mode.selectConnectionMode(QStringLiteral("auto")));
        QCoro::waitFor(lines.selectLine(QStringLiteral("l3"), QStringLiteral("Line 3")));
        QCOMPARE(own.get(Settings::connectionMode), std::optional(QStringLiteral("auto")));
        QCOMPARE(own.get(Settings::selectedLineLid), std::optional(QStringLiteral("l3")));
        // The process-wide store was never written.
        PreferencesStore& processWide = rig.prefs.store();
        QVERIFY(!processWide.getString(PrefKeys::pref_api_user_connection_mode));
        QVERIFY(!processWide.getString(PrefKeys::pref_api_user_selected_line_lid));
        QVERIFY(!processWide.getString(PrefKeys::pref_api_user_selected_line_name));
    }

    // What the application's end (the last window closing, a system quit)
    // and the core's destruction run.
    void endingTheProcessWhileConnectedEndsCoreAndProxy_data()
    {
        QTest::addColumn<bool>("byDestruction");
        QTest::newRow("application ends") << false;
        QTest::newRow("core destroyed") << true;
    }
    void endingTheProcessWhileConnectedEndsCoreAndProxy()
    {
        QFETCH(bool, byDestruction);
        CoreRig rig;
        const qint64 pid = rig.connect();
        QVERIFY(alive(pid));
        if (byDestruction)
            rig.core.reset();
        else
            rig.core->tearDownNow();
        // Blocking: done by the time it returns, with no event loop after it.
        QVERIFY(!alive(pid));
        QVERIFY(!rig.proxy.enabled);
        QCOMPARE(rig.quitStatus, -1);
    }

    // Signed in while no file could grow and the vault refused: once both
    // work again, the core's end writes what failed, so the next start is
    // signed in.
    void theCoresEndSavesWhatAFailedSaveLeft()
    {
        using namespace std::chrono_literals;
        QTemporaryDir dir;
        auto vaultStorage = std::make_shared<MemoryCredentialVault::Storage>();
        auto vaultOwned = std::make_unique<MemoryCredentialVault>(vaultStorage);
        MemoryCredentialVault* vault = vaultOwned.get();
        PreferencesStore own(dir.filePath(QStringLiteral("own.json")), std::move(vaultOwned));
        own.setRetryDelay(1h); // only the end writes it
        QCoro::waitFor(own.load());
        CoreRig rig(nullptr, false, [&own] { return loaded(&own); });
        {
            FileSizeLimit noRoom(0);
            QVERIFY(noRoom.isSet());
            vault->setBehaviour(MemoryCredentialVault::Behaviour::Failing);
            QCoro::waitFor(own.set(Settings::email, QStringLiteral("me@example.com")));
            QCoro::waitFor(own.set(Settings::token, QStringLiteral("tok-1")));
        }
        vault->setBehaviour(MemoryCredentialVault::Behaviour::Working);
        QVERIFY(!QFile::exists(own.filePath()));
        QVERIFY(!vaultStorage->entries.contains(PrefKeys::pref_api_user_token));

        rig.core.reset();
        QCOMPARE(fileObject(own.filePath()).value(PrefKeys::pref_api_user_email).toString(),
                 QStringLiteral("me@example.com"));
        QCOMPARE(vaultStorage->entries.value(PrefKeys::pref_api_user_token),
                 QStringLiteral("tok-1"));
    }

    // A quit from the system: the client's own teardown first, then, on
    // macOS, the Wi-Fi SOCKS switch-off, waited for before the end.
    void aSystemQuitTearsDownBeforeTheSystemCommand_data()
    {
        QTest::addColumn<OsKind>("os");
        QTest::addColumn<QByteArray>("wifiSocks");
        QTest::addColumn<int>("commands");
        const QByteArray ours = "Enabled: Yes\nServer: 127.0.0.1\nPort: 10808\n";
        const QByteArray theirs = "Enabled: Yes\nServer: 192.168.1.9\nPort: 1080\n";
        QTest::newRow("macOS, ours") << OsKind::MacOS << ours << 2;
        QTest::newRow("macOS, someone else's") << OsKind::MacOS << theirs << 1;
        QTest::newRow("Linux") << OsKind::Linux << ours << 0;
    }
    void aSystemQuitTearsDownBeforeTheSystemCommand()
    {
        QFETCH(OsKind, os);
        QFETCH(QByteArray, wifiSocks);
        QFETCH(int, commands);
        CoreRig rig;
        rig.facts.osKind = os;
        const qint64 pid = rig.connect();
        QVERIFY(alive(pid));
        QList<bool> proxyOnAtCommand;
        rig.facts.runner.answer = [&](const QString&, const QStringList&) {
            proxyOnAtCommand.append(rig.proxy.enabled || alive(pid));
            CommandResult result;
            result.started = true;
            result.exitCode = 0;
            result.standardOutput = wifiSocks;
            return result;
        };
        rig.core->endForSystemQuit();
        QVERIFY(!alive(pid));
        QVERIFY(!rig.proxy.enabled);
        QCOMPARE(rig.facts.runner.calls.size(), commands);
        QVERIFY(!proxyOnAtCommand.contains(true));
        rig.core->endForSystemQuit();
        QCOMPARE(rig.facts.runner.calls.size(), commands);
        QCOMPARE(rig.quitStatus, -1);
    }

    // The session announces its end but may still call it off: the
    // connection ends now, and a connection made afterwards is still ended
    // by the real end of the process.
    void sessionEndingEndsTheConnectionAndStaysReady()
    {
        CoreRig rig;
        const qint64 first = rig.connect();
        rig.core->endConnectionNow();
        QVERIFY(!alive(first));
        QVERIFY(!rig.proxy.enabled);
        QVERIFY(!rig.core->isTornDown());
        QCOMPARE(rig.quitStatus, -1);

        const qint64 second = rig.connect();
        QVERIFY(alive(second));
        rig.core->tearDownNow();
        QVERIFY(!alive(second));
        QVERIFY(!rig.proxy.enabled);
    }

    // Runs the application's event loop, which ends only once per process.
    void aTerminationSignalEndsTheApplicationAfterCoreAndProxy_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
    }
    void aTerminationSignalEndsTheApplicationAfterCoreAndProxy()
    {
        QFETCH(int, signal);
        CoreRig rig(nullptr, true);
        const qint64 pid = rig.connect();
        QVERIFY(alive(pid));
        // A save that failed for want of room; the end must write it.
        PreferencesStore& prefs = rig.prefs.store();
        prefs.setRetryDelay(std::chrono::hours(1));
        {
            FileSizeLimit noRoom(0);
            QVERIFY(noRoom.isSet());
            QCoro::waitFor(prefs.set(Settings::email, QStringLiteral("me@example.com")));
        }
        QVERIFY(!fileBytes(prefs.filePath()).contains("me@example.com"));

        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, this, [] { QCoreApplication::exit(99); });
        guard.start(10000);
        QTimer::singleShot(0, this, [signal] { ::raise(signal); });
        const int status = QCoreApplication::exec();

        QCOMPARE(status, 0);
        QVERIFY(!alive(pid));
        QVERIFY(!rig.proxy.enabled);
        QVERIFY(fileBytes(prefs.filePath()).contains("me@example.com"));
    }

    void endingWhileDisconnectedLeavesTheUsersProxyAlone()
    {
        CoreRig rig;
        rig.proxy.enabled = true; // set by the user, not by this client
        rig.core->tearDownNow();
        QVERIFY(rig.proxy.enabled);
        QVERIFY(!rig.proxy.calls.contains(QStringLiteral("off")));
    }

    void aProxyThatNeverAnswersCannotHoldTheEndUp()
    {
        HangingSystemProxy hanging;
        CoreRig rig(&hanging);
        QCoro::waitFor(rig.core->connection().lines().selectLine(QStringLiteral("l1"),
                                                                 QStringLiteral("Line 1")));
        rig.service->answer(0, FakeLineService::connected(QStringLiteral("{}")));
        // The proxy switch hangs before the core starts: still "connecting".
        QTest::qWait(50);
        QElapsedTimer clock;
        clock.start();
        rig.core->tearDownNow();
        QVERIFY2(clock.elapsed() < 2 * AppCore::kTeardownLimit.count(),
                 qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestAppCore)
#include "tst_app_core.moc"
