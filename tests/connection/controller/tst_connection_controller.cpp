#include "connection/controller/ConnectionController.h"
#include "connection/controller/CoreLauncher.h"
#include "l10n/S.h"
#include "prefs/PrefKeys.h"
#include "support/AnswerGate.h"
#include "support/FakeLineService.h"
#include "support/FakeProcessProbe.h"
#include "support/FakeSystemProxy.h"
#include "support/RecordingScreenContext.h"
#include "support/TestPreferences.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace kestro;
using namespace kestro::test;

Q_DECLARE_METATYPE(kestro::ConnectionState)
Q_DECLARE_METATYPE(kestro::ConnectOrigin)

namespace {

// The fake service as the controller sees it, counting the connect answers
// handed over. The controller acts on an answer before the count is seen: a
// test that waits for the count then knows a stale answer has been dropped,
// not merely not yet taken.
class CountedLineService final : public LineService
{
public:
    explicit CountedLineService(FakeLineService& inner)
        : m_inner(inner)
    {
    }
    QCoro::Task<ResultLines> lines() override { return m_inner.lines(); }
    QCoro::Task<ResultLine> lineConnect(LineConnect request) override
    {
        // Counted on the way out, an answer or a failure alike.
        struct Count
        {
            int& delivered;
            ~Count() { ++delivered; }
        } count { delivered };
        co_return co_await m_inner.lineConnect(std::move(request));
    }

    int delivered = 0;

private:
    FakeLineService& m_inner;
};

// While it lives, the process has one free descriptor below its limit: a
// pipe, which needs two, cannot be made.
class DescriptorLimit
{
public:
    DescriptorLimit() { ::getrlimit(RLIMIT_NOFILE, &m_old); }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &m_old); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

    bool leaveOne() const
    {
        const int lowestFree = ::dup(0);
        if (lowestFree < 0)
            return false;
        ::close(lowestFree);
        rlimit limit = m_old;
        limit.rlim_cur = rlim_t(lowestFree) + 1;
        return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
    }

private:
    rlimit m_old {};
};

// Lets the event loop run past a deadline of the code under test, with a
// margin for a busy machine, for a check that what the code would do by
// then has not happened.
void runPast(std::chrono::milliseconds deadline)
{
    QTest::qWait(static_cast<int>(deadline.count()) * 3 + 100);
}

// One home screen's worth of connection machinery over fakes. The "core" is
// a shell that copies its standard input to a file and then stays alive, so
// the test sees exactly what the core was fed and whether it still runs.
struct Rig
{
    // With a probe, the core must be seen listening on corePorts before the
    // attempt counts as connected.
    // tunnelProgram: in tunnel mode, a stand-in of the Linux tunnel program
    // (tunnelProgram()) instead of the shell.
    Rig(TestPreferences& prefs, const QString& coreInputFile, QList<quint16> corePorts = {},
        std::shared_ptr<ProcessProbe> probe = nullptr,
        std::optional<CoreCommand> tunnelProgram = std::nullopt)
        : launcher(platform(coreInputFile, std::move(corePorts), std::move(probe),
                            std::move(tunnelProgram)))
        , controller(launcher, counted, prefs.source(),
                     { [this] { return selectedLid; }, [this] { return mode; } }, &context)
    {
    }

    CoreLauncher::Platform platform(const QString& coreInputFile, QList<quint16> corePorts,
                                    std::shared_ptr<ProcessProbe> probe,
                                    std::optional<CoreCommand> tunnelProgram)
    {
        CoreLauncher::Platform p;
        p.os = OsKind::Linux;
        p.tunnelSpeaksOnOutput = tunnelProgram.has_value();
        this->tunnelProgram = std::move(tunnelProgram);
        p.coreCommand = [coreInputFile, this](bool tunnel) {
            tunnelModes << tunnel;
            if (tunnel && this->tunnelProgram)
                return *this->tunnelProgram;
            return CoreCommand { program, { QStringLiteral("-c"), coreScript, coreInputFile } };
        };
        p.systemProxy = &proxy;
        p.probe = std::move(probe);
        p.corePorts = std::move(corePorts);
        p.listenDeadline = std::chrono::milliseconds(800);
        p.listenPoll = std::chrono::milliseconds(20);
        p.tunnelSettle = std::chrono::milliseconds(100);
        return p;
    }

    QList<int> states() const
    {
        QList<int> list;
        for (const QList<QVariant>& args : spy)
            list << static_cast<int>(args.at(0).value<ConnectionState>());
        return list;
    }

    FakeSystemProxy proxy;
    FakeLineService service;
    CountedLineService counted { service };
    RecordingScreenContext context;
    QString program = QStringLiteral("/bin/sh");
    QString coreScript = QStringLiteral("cat > \"$0\"; exec sleep 30");
    // What tunnel mode starts, when it is not the shell; the test may change it.
    std::optional<CoreCommand> tunnelProgram;
    QList<bool> tunnelModes;
    CoreLauncher launcher;
    std::optional<QString> selectedLid = QStringLiteral("line-1");
    QString mode = QStringLiteral("auto");
    ConnectionController controller;
    QSignalSpy spy { &controller, &ConnectionController::stateChanged };
};

// The Linux tunnel program as the client runs it (through pkexec), played by
// tests/support/fake_tunnel_program.py as `behaviour` says.
CoreCommand tunnelProgram(const QTemporaryDir& dir, const QString& behaviour)
{
    const QString pkexec = dir.filePath(QStringLiteral("pkexec"));
    QFile::link(QStringLiteral(KESTRO_SOURCE_DIR "/tests/support/fake_tunnel_program.py"), pkexec);
    return { pkexec, { behaviour, dir.filePath(QStringLiteral("record")) } };
}

// Two ports nothing listens on: the launcher checks that they are free.
QList<quint16> freePorts()
{
    QTcpServer a, b;
    a.listen(QHostAddress::LocalHost, 0);
    b.listen(QHostAddress::LocalHost, 0);
    return { a.serverPort(), b.serverPort() };
}

QString statesText(const QList<int>& states)
{
    QStringList parts;
    for (int s : states)
        parts << QString::number(s);
    return parts.join(u',');
}

} // namespace

class TestConnectionController : public QObject
{
    Q_OBJECT
private:
    TestPreferences m_prefs;
    QTemporaryDir m_dir;

    QString coreInput() const { return m_dir.filePath(QStringLiteral("core-input")); }

private slots:
    void init()
    {
        m_prefs.reset();
        QFile::remove(coreInput());
    }

    void connectWithoutLineShowsMessageAndSendsNothing()
    {
        Rig rig(m_prefs, coreInput());
        rig.selectedLid.reset();
        QCoro::waitFor(rig.controller.startVPN());
        QCOMPARE(statesText(rig.states()), QStringLiteral("1,2"));
        QCOMPARE(rig.context.messages, QStringList { S::current().please_select_a_line() });
        QVERIFY(rig.service.requests.isEmpty());
    }

    void requestCarriesStoredSettings_data()
    {
        QTest::addColumn<QVariant>("interfaceMode"); // invalid = never set
        QTest::addColumn<QVariant>("blockAds");
        QTest::addColumn<QString>("interfaces");
        QTest::addColumn<qint64>("ads");
        QTest::newRow("fresh install") << QVariant() << QVariant() << "proxy" << qint64(0);
        QTest::newRow("tunnel, ads on") << QVariant(0) << QVariant(1) << "tun" << qint64(1);
        QTest::newRow("proxy explicitly") << QVariant(1) << QVariant(0) << "proxy" << qint64(0);
        QTest::newRow("unknown mode counts as proxy")
            << QVariant(5) << QVariant() << "proxy" << qint64(0);
        // Ads are blocked only when the user chose On.
        QTest::newRow("ads neither on nor off")
            << QVariant() << QVariant(7) << "proxy" << qint64(0);
    }
    void requestCarriesStoredSettings()
    {
        QFETCH(QVariant, interfaceMode);
        QFETCH(QVariant, blockAds);
        QFETCH(QString, interfaces);
        QFETCH(qint64, ads);
        if (interfaceMode.isValid())
            QCoro::waitFor(m_prefs.store().setInt(PrefKeys::pref_setting_interface_mode,
                                                  interfaceMode.toLongLong()));
        if (blockAds.isValid())
            QCoro::waitFor(
                m_prefs.store().setInt(PrefKeys::pref_setting_block_ads, blockAds.toLongLong()));
        Rig rig(m_prefs, coreInput());
        rig.mode = QStringLiteral("global");
        QCoro::waitFor(rig.controller.startVPN());
        QTRY_COMPARE(rig.service.requests.size(), 1);
        const LineConnect& request = rig.service.requests.first();
        QCOMPARE(request.lid, QStringLiteral("line-1"));
        QCOMPARE(request.mode, QStringLiteral("global"));
        QCOMPARE(request.interfaces, interfaces);
        QCOMPARE(request.ads, ads);
    }

    void connectFeedsCoreAndPointsProxyAtIt()
    {
        Rig rig(m_prefs, coreInput());
        rig.proxy.enabled = true; // left on by someone: switched off first
        QCoro::waitFor(rig.controller.startVPN());
        QCOMPARE(rig.controller.state(), ConnectionState::Connecting);
        rig.service.answer(0, FakeLineService::connected(QStringLiteral("{\"cfg\": 1}")));
        QTRY_COMPARE(rig.controller.state(), ConnectionState::Connected);
        QCOMPARE(rig.proxy.calls.join(u'|'),
                 QStringLiteral("isEnabled|off|server http://127.0.0.1:10809|on"));
        QCOMPARE(rig.tunnelModes, QList<bool> { false });
        QVERIFY(rig.launcher.isCoreRunning());

        // Exactly the configuration and one line feed, then end of input
        // (the shell's cat only finishes once input is closed).
        QTRY_VERIFY(QFile::exists(coreInput()));
        const auto fed = [this] {
            QFile input(coreInput());
            return input.open(QIODevice::ReadOnly) ? input.readAll() : QByteArray();
        };
        QTRY_COMPARE(fed(), QByteArray("{\"cfg\": 1}\n"));

        QCoro::waitFor(rig.controller.stopVPN());
        QCOMPARE(rig.controller.state(), ConnectionState::Disconnected);
        QVERIFY(!rig.proxy.enabled);
        QTRY_VERIFY(!rig.launcher.isCoreRunning());
        QCOMPARE(statesText(rig.states()), QStringLiteral("1,0,3,2"));
    }

    // A configuration that would open the core to the network is never run:
    // no core starts, the proxy is left alone, and the user is told why.
    void configurationOpenToTheNetworkIsNeverRun()
    {
        Rig rig(m_prefs, coreInput());
        QCoro::waitFor(rig.controller.startVPN());
        rig.service.answer(0,
                           FakeLineService::connected(QStringLiteral(
                               R"({"inboundDetour":[{"protocol":"http","listen":"0.0.0.0"}]})")));
        QTRY_COMPARE(rig.controller.state(), ConnectionState::Disconnected);
        QCOMPARE(rig.context.messages, QStringList { S::current().core_configuration_refused() });
        QCOMPARE(rig.tunnelModes, QList<bool> {});
        QVERIFY(!rig.launcher.isCoreRunning());
        QVERIFY(!QFile::exists(coreInput()));
        QVERIFY(!rig.proxy.calls.contains(QStringLiteral("on")));
    }

    void tunnelModeLeavesSystemProxyOff()
    {
        QCoro::waitFor(m_prefs.store().setInt(PrefKeys::pref_setting_interface_mode, 0));
        Rig rig(m_prefs, coreInput());
        rig.proxy.enabled = true;
        QCoro::waitFor(rig.controller.startVPN());
        rig.service.answer(0, FakeLineService::connected(QStringLiteral("cfg")));
        QTRY_COMPARE(rig.controller.state(), ConnectionState::Connected);
        QCOMPARE(rig.tunnelModes, QList<bool> { true });
        QCOMPARE(rig.proxy.calls.join(u'|'), QStringLiteral("isEnabled|off"));
        QCoro::waitFor(rig.controller.stopVPN());
    }

    // The Linux tunnel program asks for its permission as it starts: the
    // prompt's answer and the program's own end before "ready" leave the
    // client disconnected, the proxy untouched, with a message for a refusal.
    void tunnelProgramOutcomes_data()
    {
        QTest::addColumn<QString>("behaviour");
        QTest::addColumn<QString>("message"); // empty: none
        QTest::addColumn<bool>("connects");
        QTest::newRow("ready") << "ready" << QString() << true;
        QTest::newRow("prompt dismissed")
            << "exit:126" << S::current().tunnel_permission_refused() << false;
        QTest::newRow("not authorised")
            << "exit:127" << S::current().tunnel_permission_refused() << false;
        QTest::newRow("no privilege")
            << "exit:77" << S::current().tunnel_permission_failed() << false;
        QTest::newRow("ended before ready")
            << "started-exit:71" << S::current().core_not_listening() << false;
    }
    void tunnelProgramOutcomes()
    {
        QFETCH(QString, behaviour);
        QFETCH(QString, message);
        QFETCH(bool, connects);
        QCoro::waitFor(m_prefs.store().setInt(PrefKeys::pref_setting_interface_mode, 0));
        QTemporaryDir dir;
        Rig rig(m_prefs, coreInput(), {}, nullptr, tunnelProgram(dir, behaviour));
        QCoro::waitFor(rig.controller.startVPN());
        QTRY_COMPARE(rig.service.requests.size(), 1);
        QCOMPARE(rig.service.requests.at(0).interfaces, QStringLiteral("tun"));
        rig.service.answer(0, FakeLineService::connected(QStringLiteral("cfg")));
        if (connects) {
            QTRY_COMPARE(rig.controller.state(), ConnectionState::Connected);
            QVERIFY(rig.context.messages.isEmpty());
            QCoro::waitFor(rig.controller.stopVPN());
            QTRY_VERIFY(!rig.launcher.isCoreRunning());
            return;
        }
        QTRY_COMPARE(rig.controller.state(), ConnectionState::Disconnected);
        QCOMPARE(statesText(rig.states()), QStringLiteral("1,2"));
        QCOMPARE(rig.context.messages, QStringList { message });
        QVERIFY(!rig.proxy.calls.contains(QStringLiteral("on")));
        QVERIFY(!rig.launcher.isCoreRunning());
    }

    // The interface mode is read once per connect: a change while the
    // request is out must not start a core the service did not configure
    // for (a proxy core with no system proxy would leave traffic direct).
    void modeChangedWhileTheRequestIsOut_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("changedTo");
        QTest::newRow("tunnel, then proxy") << 0 << 1;
        QTest::newRow("proxy, then tunnel") << 1 << 0;
    }
    void modeChangedWhileTheRequestIsOut()
    {
        QFETCH(int, asked);
        QFETCH(int, changedTo);
        QCoro::waitFor(m_prefs.store().setInt(PrefKeys::pref_setting_interface_mode, asked));
        Rig rig(m_prefs, coreInput());
        QCoro::waitFor(rig.controller.startVPN());
        QTRY_COMPARE(rig.service.requests.size(), 1);
        QCoro::waitFor(m_prefs.store().setInt(PrefKeys::pref_setting_interface_mode, changedTo));
        rig.service.answer(0, FakeLineService::connected(QStringLiteral("cfg")));
        QTRY_COMPARE(rig.controller.state(), ConnectionState::Connected);
        QCOMPARE(rig.service.requests.at(0).interfaces,
                 asked == 0 ? QStringLiteral("tun") : QStringLiteral("proxy"));
        QCOMPARE(rig.tunnelModes, QList<bool> { asked == 0 });
        QCOMPARE(rig.proxy.calls.contains(QStringLiteral("on")), asked != 0);
        QCoro::waitFor(rig.controller.stopVPN());
    }

    // Every failed attempt ends disconnected with nothing running. The
    // service layer tells its own failures; what fails on this device (the
    // core or the tunnel program missing, no pipe for the latter's words) is
    // told here, in the window and to whoever follows connectFailed (the
    // desktop notice).
    void failedAttemptsEndDisconnected_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("result false") << "refused" << QString();
        QTest::newRow("request failed") << "no answer" << QString();
        QTest::newRow("no configuration") << "empty" << QString();
        QTest::newRow("core missing") << "core missing" << S::current().core_missing();
        QTest::newRow("tunnel program missing")
            << "tunnel program missing" << S::current().tunnel_program_missing();
        QTest::newRow("no pipe for the tunnel program")
            << "no pipe" << S::current().core_start_failed();
    }
    void failedAttemptsEndDisconnected()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        const bool tunnel
            = kind == QLatin1String("tunnel program missing") || kind == QLatin1String("no pipe");
        if (tunnel)
            QCoro::waitFor(m_prefs.store().setInt(PrefKeys::pref_setting_interface_mode, 0));
        QTemporaryDir dir;
        Rig rig(m_prefs, coreInput(), {}, nullptr,
                tunnel ? std::optional(tunnelProgram(dir, QStringLiteral("ready"))) : std::nullopt);
        if (kind == QLatin1String("core missing"))
            rig.program = QStringLiteral("/nonexistent/kvp");
        if (kind == QLatin1String("tunnel program missing"))
            rig.tunnelProgram->program = QStringLiteral("/nonexistent/pkexec");
        QSignalSpy failed(&rig.controller, &ConnectionController::connectFailed);
        QCoro::waitFor(rig.controller.startVPN());
        ResultLine refused;
        refused.code = 200;
        refused.result = false;
        ResultLine empty;
        empty.code = 200;
        empty.result = true;
        std::optional<DescriptorLimit> descriptors;
        if (kind == QLatin1String("refused")) {
            rig.service.answer(0, refused);
        } else if (kind == QLatin1String("no answer")) {
            rig.service.answer(0, std::nullopt);
        } else if (kind == QLatin1String("empty")) {
            rig.service.answer(0, empty);
        } else {
            if (kind == QLatin1String("no pipe")) {
                descriptors.emplace();
                QVERIFY(descriptors->leaveOne());
            }
            rig.service.answer(0, FakeLineService::connected(QStringLiteral("cfg")));
        }
        QTRY_COMPARE(failed.size(), 1);
        descriptors.reset();
        QCOMPARE(failed.first().at(1).toString(), message);
        QTRY_COMPARE(statesText(rig.states()), QStringLiteral("1,2,3,2"));
        QVERIFY(!rig.proxy.enabled);
        QVERIFY(!rig.launcher.isCoreRunning());
        QCOMPARE(rig.context.messages, message.isEmpty() ? QStringList() : QStringList { message });
        QCOMPARE(rig.tunnelModes, message.isEmpty() ? QList<bool>() : QList<bool> { tunnel });
    }

    void staleAnswerNeverStartsASecondCore()
    {
        Rig rig(m_prefs, coreInput());
        QCoro::waitFor(rig.controller.startVPN()); // attempt A, pending
        QCoro::waitFor(rig.controller.restartVPN()); // stop, then attempt B
        QTRY_COMPARE(rig.service.requests.size(), 2);
        rig.service.answer(1, FakeLineService::connected(QStringLiteral("B")));
        QTRY_COMPARE(rig.controller.state(), ConnectionState::Connected);
        const qint64 pid = rig.launcher.corePid();
        rig.service.answer(0, FakeLineService::connected(QStringLiteral("A")));
        // Handed over and acted on; anything it started would be queued
        // with the launcher before this.
        QTRY_COMPARE(rig.counted.delivered, 2);
        QVERIFY(!QCoro::waitFor(rig.launcher.endLeftoverCore()));
        QCOMPARE(rig.controller.state(), ConnectionState::Connected);
        QCOMPARE(rig.launcher.corePid(), pid);
        QCOMPARE(rig.tunnelModes.size(), 1);
        QCoro::waitFor(rig.controller.stopVPN());
    }

    void restartWhileConnectedRunsExactlyOneNewCore()
    {
        Rig rig(m_prefs, coreInput());
        QCoro::waitFor(rig.controller.startVPN());
        rig.service.answer(0, FakeLineService::connected(QStringLiteral("first")));
        QTRY_COMPARE(rig.controller.state(), ConnectionState::Connected);
        const qint64 firstPid = rig.launcher.corePid();

        // Choosing another line while connected: the old core is still ending
        // when the new one starts.
        rig.service.answer(1, FakeLineService::connected(QStringLiteral("second")));
        QCoro::waitFor(rig.controller.restartVPN());
        QTRY_COMPARE(rig.controller.state(), ConnectionState::Connected);
        QVERIFY(rig.launcher.corePid() != firstPid);
        QTRY_VERIFY(::kill(static_cast<pid_t>(firstPid), 0) != 0);
        QCoro::waitFor(rig.controller.stopVPN());
    }

    // A core that ends on its own is started once more, after a short rest,
    // with what it was fed; the connection counts as dropped only when that
    // restart does not hold, and there is never a second one.
    // In tunnel mode the restart starts the tunnel program again, in tunnel
    // mode, with the same configuration.
    void coreEndingOnItsOwnIsRestartedOnce_data()
    {
        QTest::addColumn<bool>("tunnel");
        QTest::addColumn<QString>("restart");
        QTest::addColumn<QString>("states");
        for (const bool tunnel : { false, true }) {
            const char* mode = tunnel ? "tunnel, " : "proxy, ";
            QTest::addRow("%scomes back", mode) << tunnel << "stays"
                                                << "1,0,1,0";
            QTest::addRow("%sdies again at once", mode) << tunnel << "ends"
                                                        << "1,0,1,0,3,2";
            QTest::addRow("%scannot start again", mode) << tunnel << "missing"
                                                        << "1,0,1,3,2";
        }
    }
    void coreEndingOnItsOwnIsRestartedOnce()
    {
        QFETCH(bool, tunnel);
        QFETCH(QString, restart);
        QFETCH(QString, states);
        if (tunnel)
            QCoro::waitFor(m_prefs.store().setInt(PrefKeys::pref_setting_interface_mode, 0));
        QTemporaryDir dir;
        Rig rig(m_prefs, coreInput(), {}, nullptr,
                tunnel ? std::optional(tunnelProgram(dir, QStringLiteral("ready"))) : std::nullopt);
        // What the running core was fed.
        const QString fedFile = tunnel ? dir.filePath(QStringLiteral("record.input")) : coreInput();
        const ConnectionController::RetryTiming timing { std::chrono::milliseconds(100),
                                                         std::chrono::seconds(10) };
        rig.controller.setRetryTiming(timing);
        QSignalSpy dropped(&rig.controller, &ConnectionController::connectionDropped);
        QCoro::waitFor(rig.controller.startVPN());
        rig.service.answer(0, FakeLineService::connected(QStringLiteral("{\"cfg\": 1}")));
        QTRY_COMPARE(rig.controller.state(), ConnectionState::Connected);
        QTRY_VERIFY(QFile::exists(fedFile));
        const qint64 firstPid = rig.launcher.corePid();
        if (restart == QLatin1String("ends")) {
            rig.coreScript = QStringLiteral("cat > \"$0\"; sleep 0.2; exit 3");
            if (tunnel)
                rig.tunnelProgram = tunnelProgram(dir, QStringLiteral("ready-exit:3"));
        } else if (restart == QLatin1String("missing")) {
            rig.program = QStringLiteral("/nonexistent/kvp");
            if (tunnel)
                rig.tunnelProgram->program = QStringLiteral("/nonexistent/pkexec");
        }
        QFile::remove(fedFile);

        ::kill(static_cast<pid_t>(firstPid), SIGKILL);
        QTRY_COMPARE(statesText(rig.states()), states);
        // No further restart comes after the rest a restart waits for.
        runPast(timing.wait);
        QCOMPARE(statesText(rig.states()), states);
        QCOMPARE(rig.tunnelModes, QList<bool>({ tunnel, tunnel }));
        if (restart == QLatin1String("stays")) {
            QCOMPARE(dropped.count(), 0);
            QCOMPARE(rig.proxy.enabled, !tunnel);
            QVERIFY(rig.launcher.corePid() != firstPid);
            QFile fed(fedFile);
            QVERIFY(fed.open(QIODevice::ReadOnly));
            QCOMPARE(fed.readAll(), QByteArray("{\"cfg\": 1}\n"));
            QVERIFY(rig.context.messages.isEmpty());
            QCoro::waitFor(rig.controller.stopVPN());
        } else {
            QCOMPARE(dropped.count(), 1);
            QCOMPARE(dropped.first().at(0).toString(), S::current().connection_dropped_message());
            QCOMPARE(rig.context.messages,
                     QStringList { S::current().connection_dropped_message() });
            QVERIFY(!rig.proxy.enabled);
            QVERIFY(!rig.launcher.isCoreRunning());
        }
    }

    // The one retry is per failure, not per connection: a core that ran
    // steadily after its restart is started again when it ends once more.
    void coreEndingLongAfterItsRestartIsRestartedAgain()
    {
        Rig rig(m_prefs, coreInput());
        rig.controller.setRetryTiming(
            { std::chrono::milliseconds(50), std::chrono::milliseconds(300) });
        QSignalSpy dropped(&rig.controller, &ConnectionController::connectionDropped);
        QCoro::waitFor(rig.controller.startVPN());
        rig.service.answer(0, FakeLineService::connected(QStringLiteral("cfg")));
        QTRY_COMPARE(rig.controller.state(), ConnectionState::Connected);
        for (int end = 1; end <= 2; ++end) {
            QTest::qWait(400);
            ::kill(static_cast<pid_t>(rig.launcher.corePid()), SIGKILL);
            QTRY_COMPARE(rig.tunnelModes.size(), end + 1);
            QTRY_COMPARE(rig.controller.state(), ConnectionState::Connected);
        }
        QCOMPARE(dropped.count(), 0);
        QCoro::waitFor(rig.controller.stopVPN());
    }

    // A disconnect during the rest before the restart: nothing is started
    // and nothing reported as dropped.
    void stopBeforeTheRestartStartsNothing()
    {
        Rig rig(m_prefs, coreInput());
        const ConnectionController::RetryTiming timing { std::chrono::milliseconds(300),
                                                         std::chrono::seconds(10) };
        rig.controller.setRetryTiming(timing);
        QSignalSpy dropped(&rig.controller, &ConnectionController::connectionDropped);
        QCoro::waitFor(rig.controller.startVPN());
        rig.service.answer(0, FakeLineService::connected(QStringLiteral("cfg")));
        QTRY_COMPARE(rig.controller.state(), ConnectionState::Connected);
        ::kill(static_cast<pid_t>(rig.launcher.corePid()), SIGKILL);
        QTRY_COMPARE(rig.controller.state(), ConnectionState::Connecting);
        QCoro::waitFor(rig.controller.stopVPN());
        runPast(timing.wait);
        QCOMPARE(rig.controller.state(), ConnectionState::Disconnected);
        QCOMPARE(rig.tunnelModes.size(), 1);
        QCOMPARE(dropped.count(), 0);
        QVERIFY(!rig.proxy.enabled);
    }

    // Each attempt's outcome names who started it; a failure is announced
    // before the state falls back, so a listener can still tell which
    // attempt it was.
    void outcomesNameTheirOrigin_data()
    {
        QTest::addColumn<ConnectOrigin>("origin");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("message");
        QTest::newRow("tray, connected") << ConnectOrigin::Tray << "connects"
                                         << "1,0,ok"
                                         << "";
        QTest::newRow("command line, no line chosen")
            << ConnectOrigin::CommandLine << "no line"
            << "1,failed,2" << S::current().please_select_a_line();
        QTest::newRow("window, refused by the service") << ConnectOrigin::Window << "refused"
                                                        << "1,failed,2,3,2"
                                                        << "";
    }
    void outcomesNameTheirOrigin()
    {
        QFETCH(ConnectOrigin, origin);
        QFETCH(QString, how);
        QFETCH(QString, events);
        QFETCH(QString, message);
        Rig rig(m_prefs, coreInput());
        QStringList seen;
        QObject::connect(&rig.controller, &ConnectionController::stateChanged,
                         [&](ConnectionState state) { seen << QString::number(int(state)); });
        QObject::connect(&rig.controller, &ConnectionController::connectSucceeded,
                         [&](ConnectOrigin from) {
                             QCOMPARE(from, origin);
                             seen << QStringLiteral("ok");
                         });
        QObject::connect(&rig.controller, &ConnectionController::connectFailed,
                         [&](ConnectOrigin from, const QString& text) {
                             QCOMPARE(from, origin);
                             QCOMPARE(text, message);
                             seen << QStringLiteral("failed");
                         });
        if (how == QLatin1String("no line"))
            rig.selectedLid.reset();
        QCoro::waitFor(rig.controller.startVPN(origin));
        if (how == QLatin1String("connects")) {
            rig.service.answer(0, FakeLineService::connected(QStringLiteral("cfg")));
        } else if (how == QLatin1String("refused")) {
            ResultLine refused;
            refused.code = 200;
            refused.result = false;
            rig.service.answer(0, refused);
        }
        QTRY_COMPARE(seen.join(u','), events);
        if (rig.controller.state() == ConnectionState::Connected)
            QCoro::waitFor(rig.controller.stopVPN());
    }

    void stopThatCannotSwitchProxyOffStaysDisconnecting()
    {
        Rig rig(m_prefs, coreInput());
        rig.proxy.commandsSucceed = false;
        QCoro::waitFor(rig.controller.stopVPN());
        QCOMPARE(rig.controller.state(), ConnectionState::Disconnecting);
        // Only a new connection attempt leaves that state.
        rig.proxy.commandsSucceed = true;
        QCoro::waitFor(rig.controller.restartVPN());
        QCOMPARE(rig.controller.state(), ConnectionState::Connecting);
    }

    // A port of the core taken by another program: say which, start nothing
    // and leave the proxy as the user had it (no disconnect pass either).
    void takenCorePortIsNamedAndNothingChanges()
    {
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        Rig rig(m_prefs, coreInput(), { holder.serverPort() });
        rig.proxy.enabled = true;
        rig.proxy.server = QStringLiteral("http://10.0.0.1:3128");
        QCoro::waitFor(rig.controller.startVPN());
        rig.service.answer(0, FakeLineService::connected(QStringLiteral("cfg")));
        QTRY_COMPARE(rig.controller.state(), ConnectionState::Disconnected);
        QCOMPARE(statesText(rig.states()), QStringLiteral("1,2"));
        QCOMPARE(rig.context.messages,
                 QStringList { S::current().core_port_in_use_unknown().arg(holder.serverPort()) });
        QVERIFY(rig.context.messages.first().contains(QString::number(holder.serverPort())));
        QVERIFY(rig.proxy.enabled);
        QCOMPARE(rig.proxy.server, QStringLiteral("http://10.0.0.1:3128"));
        QVERIFY(!rig.launcher.isCoreRunning());
    }

    // "Connected" only once the core serves its ports on 127.0.0.1, and the
    // system proxy is pointed at it only then.
    void connectedOnlyOnceTheCoreListensOnLoopback()
    {
        const QList<quint16> ports = freePorts();
        auto probe = std::make_shared<FakeProcessProbe>();
        Rig rig(m_prefs, coreInput(), ports, probe);
        rig.proxy.enabled = true;
        rig.proxy.server = QStringLiteral("http://10.0.0.1:3128");
        QCoro::waitFor(rig.controller.startVPN());
        rig.service.answer(0, FakeLineService::connected(QStringLiteral("cfg")));
        QTRY_VERIFY(rig.launcher.isCoreRunning());
        QTRY_VERIFY(probe->looks >= 3);
        QCOMPARE(rig.controller.state(), ConnectionState::Connecting);
        QVERIFY(rig.proxy.calls.isEmpty());

        // One port open, the other not yet: still waiting.
        probe->sockets = [&] {
            return QList<ListeningSocket> {
                { QStringLiteral("127.0.0.1"), ports[0], { rig.launcher.corePid() } }
            };
        };
        const int looks = probe->looks;
        QTRY_VERIFY(probe->looks > looks + 2);
        QCOMPARE(rig.controller.state(), ConnectionState::Connecting);
        QVERIFY(rig.proxy.calls.isEmpty());

        probe->sockets = [&] {
            const qint64 core = rig.launcher.corePid();
            return QList<ListeningSocket> { { QStringLiteral("127.0.0.1"), ports[0], { core } },
                                            { QStringLiteral("127.0.0.1"), ports[1], { core } },
                                            { QStringLiteral("::1"), ports[1], { core } } };
        };
        QTRY_COMPARE(rig.controller.state(), ConnectionState::Connected);
        QCOMPARE(rig.proxy.calls.join(u'|'),
                 QStringLiteral("isEnabled|off|server http://127.0.0.1:10809|on"));
        QCOMPARE(statesText(rig.states()), QStringLiteral("1,0"));
        QVERIFY(rig.context.messages.isEmpty());
        QCoro::waitFor(rig.controller.stopVPN());
    }

    // A core that does not become a proxy for this device alone is stopped;
    // the user's proxy stays as it was and a message says why.
    void coreNotServingThisDeviceAloneIsStopped_data()
    {
        QTest::addColumn<QString>("address"); // where the core listens on the first port
        QTest::addColumn<qint64>("holder"); // 0: the core itself; -1: nobody names it
        // A further socket of the core at another port: "ADDRESS" (TCP) or
        // "udp ADDRESS"; empty: none.
        QTest::addColumn<QString>("further");
        QTest::addColumn<bool>("coreDies");
        QTest::addColumn<QString>("message");
        const QString beyond = S::current().core_listens_beyond_this_device();
        const QString late = S::current().core_not_listening();
        const QString loopback = QStringLiteral("127.0.0.1");
        QTest::newRow("all IPv4 addresses") << "0.0.0.0" << qint64(0) << "" << false << beyond;
        QTest::newRow("all IPv6 addresses") << "[::]" << qint64(0) << "" << false << beyond;
        QTest::newRow("any address") << "*" << qint64(0) << "" << false << beyond;
        QTest::newRow("a LAN address") << "192.168.1.20" << qint64(0) << "" << false << beyond;
        // The two ports as they should be, and an inbound beside them that
        // makes the core an open proxy all the same.
        QTest::newRow("all IPv4 addresses at another port")
            << loopback << qint64(0) << "0.0.0.0" << false << beyond;
        QTest::newRow("all IPv6 addresses at another port")
            << loopback << qint64(0) << "[::]" << false << beyond;
        QTest::newRow("a LAN address at another port")
            << loopback << qint64(0) << "192.168.1.20" << false << beyond;
        QTest::newRow("UDP on all addresses at another port")
            << loopback << qint64(0) << "udp 0.0.0.0" << false << beyond;
        QTest::newRow("never listens") << "" << qint64(0) << "" << false << late;
        QTest::newRow("ends before listening") << "" << qint64(0) << "" << true << late;
        QTest::newRow("another process took the port")
            << loopback << qint64(4242) << "" << false << "port-in-use";
        QTest::newRow("an unnamed process took the port")
            << loopback << qint64(-1) << "" << false << "port-in-use-unknown";
    }
    void coreNotServingThisDeviceAloneIsStopped()
    {
        QFETCH(QString, address);
        QFETCH(qint64, holder);
        QFETCH(QString, further);
        QFETCH(bool, coreDies);
        QFETCH(QString, message);
        const QList<quint16> ports = freePorts();
        auto probe = std::make_shared<FakeProcessProbe>();
        if (holder > 0)
            probe->holder = PortListener { QStringLiteral("clash"), holder };
        Rig rig(m_prefs, coreInput(), ports, probe);
        rig.proxy.enabled = true;
        rig.proxy.server = QStringLiteral("http://10.0.0.1:3128");
        qint64 core = 0; // the core's pid, as the probe was asked about it
        if (!address.isEmpty()) {
            probe->sockets = [&] {
                core = rig.launcher.corePid();
                QList<qint64> pids { holder > 0 ? holder : core };
                if (holder < 0)
                    pids.clear();
                QList<ListeningSocket> sockets {
                    { address, ports[0], pids }, { QStringLiteral("127.0.0.1"), ports[1], { core } }
                };
                if (!further.isEmpty()) {
                    const bool udp = further.startsWith(QLatin1String("udp "));
                    sockets << ListeningSocket { udp ? further.mid(4) : further,
                                                 10810,
                                                 { core },
                                                 udp ? ListeningSocket::Protocol::Udp
                                                     : ListeningSocket::Protocol::Tcp,
                                                 false };
                }
                return sockets;
            };
        }
        QCoro::waitFor(rig.controller.startVPN());
        rig.service.answer(0, FakeLineService::connected(QStringLiteral("cfg")));
        if (address.isEmpty()) {
            QTRY_VERIFY(rig.launcher.isCoreRunning());
            core = rig.launcher.corePid();
        }
        QTRY_VERIFY(core > 0);
        if (coreDies)
            ::kill(static_cast<pid_t>(core), SIGKILL);

        QTRY_COMPARE(rig.controller.state(), ConnectionState::Disconnected);
        QCOMPARE(statesText(rig.states()), QStringLiteral("1,2"));
        if (message == QLatin1String("port-in-use"))
            message = S::current().core_port_in_use().arg(QString::number(ports[0]),
                                                          QStringLiteral("clash (4242)"));
        else if (message == QLatin1String("port-in-use-unknown"))
            message = S::current().core_port_in_use_unknown().arg(ports[0]);
        QCOMPARE(rig.context.messages, QStringList { message });
        QVERIFY(rig.proxy.calls.isEmpty());
        QCOMPARE(rig.proxy.server, QStringLiteral("http://10.0.0.1:3128"));
        QVERIFY(rig.proxy.enabled);
        QTRY_VERIFY(!rig.launcher.isCoreRunning());
        QTRY_VERIFY(::kill(static_cast<pid_t>(core), 0) != 0);
    }

    // Disconnect, a line switch or quitting while the core is still getting
    // ready ends the wait: the core goes and the proxy is never pointed at it.
    void stopDuringTheWaitSetsNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("disconnect") << "stop";
        QTest::newRow("another line") << "restart";
        QTest::newRow("quit") << "exit";
    }
    void stopDuringTheWaitSetsNothing()
    {
        QFETCH(QString, how);
        const QList<quint16> ports = freePorts();
        auto probe = std::make_shared<FakeProcessProbe>();
        Rig rig(m_prefs, coreInput(), ports, probe);
        QCoro::waitFor(rig.controller.startVPN());
        rig.service.answer(0, FakeLineService::connected(QStringLiteral("cfg")));
        QTRY_VERIFY(rig.launcher.isCoreRunning());
        QTRY_VERIFY(probe->looks >= 2);
        const qint64 core = rig.launcher.corePid();

        bool quit = false;
        if (how == QLatin1String("stop"))
            QCoro::waitFor(rig.controller.stopVPN());
        else if (how == QLatin1String("restart"))
            QCoro::waitFor(rig.controller.restartVPN());
        else
            QCoro::waitFor(rig.controller.exitApp([&](int) { quit = true; }));
        // Should the core show up on its ports now, it is too late.
        probe->sockets = [&] {
            return QList<ListeningSocket> { { QStringLiteral("127.0.0.1"), ports[0], { core } },
                                            { QStringLiteral("127.0.0.1"), ports[1], { core } } };
        };
        QTRY_VERIFY(::kill(static_cast<pid_t>(core), 0) != 0);
        // Queued behind the start: by its turn, the start has ended.
        QVERIFY(!QCoro::waitFor(rig.launcher.endLeftoverCore()));
        QVERIFY2(!rig.proxy.calls.contains(QStringLiteral("on")),
                 qPrintable(rig.proxy.calls.join(u'|')));
        QVERIFY(!rig.proxy.enabled);
        QVERIFY(rig.context.messages.isEmpty());
        if (how == QLatin1String("restart")) {
            // The new attempt waits for its own answer.
            QCOMPARE(rig.controller.state(), ConnectionState::Connecting);
            QTRY_COMPARE(rig.service.requests.size(), 2);
        } else {
            QCOMPARE(rig.controller.state(), ConnectionState::Disconnected);
        }
        QCOMPARE(quit, how == QLatin1String("exit"));
        QCOMPARE(rig.tunnelModes.size(), 1);
    }

    void exitEndsCoreAndProxyBeforeQuitting()
    {
        Rig rig(m_prefs, coreInput());
        QCoro::waitFor(rig.controller.startVPN());
        rig.service.answer(0, FakeLineService::connected(QStringLiteral("cfg")));
        QTRY_COMPARE(rig.controller.state(), ConnectionState::Connected);
        const qint64 pid = rig.launcher.corePid();
        int status = -1;
        bool proxyOffAtQuit = false;
        QCoro::waitFor(rig.controller.exitApp([&](int code) {
            status = code;
            proxyOffAtQuit = !rig.proxy.enabled;
        }));
        QCOMPARE(status, 0);
        QVERIFY(proxyOffAtQuit);
        QTRY_VERIFY(::kill(static_cast<pid_t>(pid), 0) != 0);
    }
};

QTEST_GUILESS_MAIN(TestConnectionController)
#include "tst_connection_controller.moc"
