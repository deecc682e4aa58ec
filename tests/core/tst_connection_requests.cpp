// What the command line and the start-up ask of the connection, answered
// through the same line list and controller the home screen uses, over a
// fake service and a stand-in core.
#include "connection/Connection.h"
#include "core/CommandClient.h"
#include "core/CommandLine.h"
#include "core/ConnectAtStart.h"
#include "core/ConnectionRequests.h"
#include "core/SingleInstance.h"
#include "event/AppConfig.h"
#include "event/EventBus.h"
#include "event/model/ExitAppEvent.h"
#include "prefs/PreferencesStore.h"
#include "prefs/Settings.h"
#include "session/LoginKeys.h"
#include "session/Session.h"
#include "support/FakeLineService.h"
#include "support/FakeSystemProxy.h"
#include "support/TestPreferences.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>

using namespace kestro;
using namespace Qt::StringLiterals;
using namespace kestro::test;

// Makes ConnectOrigin storable in a QVariant, which the "origin" column, its QFETCH and the spy's
// value<ConnectOrigin>() in successNamesWhoAsked need.
Q_DECLARE_METATYPE(kestro::ConnectOrigin)

namespace {

Line line(const QString& lid, const QString& name)
{
    Line made;
    made.lid = lid;
    made.name = name;
    return made;
}

// One client with its surroundings: preferences, fake proxy, fake service, connection, requests
// object and a socket. Tests reach the requests directly through ask(), or through the socket with
// serve() and run(). The waits given here bound the client's side only; run() takes its own for
// the command line's side.
struct Rig
{
    explicit Rig(CommandLine::Waits waits = { std::chrono::milliseconds(6000) })
    {
        auto lines = std::make_unique<FakeLineService>();
        // The raw pointer is taken before the service is moved into the Connection, which owns it
        // from then on. It stays valid only as long as the connection does.
        service = lines.get();
        // Each mode runs a shell command that does nothing but stay alive. The exec makes sleep
        // take over the shell's process, so ending that process ends the sleep too and leaves no
        // orphan running for the rest of the 60 seconds.
        CoreLauncher::Platform platform {
            OsKind::Linux,
            [](bool tunnelMode) {
                // The tunnel stand-in never says "started": its permission
                // prompt stays open.
                return CoreCommand { QStringLiteral("/bin/sh"),
                                     { QStringLiteral("-c"),
                                       tunnelMode
                                           ? QStringLiteral("exec sleep 60")
                                           : QStringLiteral("cat > /dev/null; exec sleep 60") } };
            },
            &proxy,
            nullptr,
            QString(),
            {}, // no port check: the stand-in core binds nothing
        };
        platform.tunnelSpeaksOnOutput = true;
        connection = std::make_unique<Connection>(std::move(lines), std::move(platform),
                                                  prefs.source(), nullptr);
        // The third row has a name but an empty lid. The row "a row without an id is no line"
        // depends on it, so keep it when changing this list.
        connection->lines().model().setLines({ line(u"l1"_s, u"Tokyo 01"_s),
                                               line(u"l2"_s, u"Osaka 02"_s),
                                               line(u""_s, u"No id"_s) });
        ConnectionRequests::Hooks hooks;
        // Both hooks read the rig through this when they are called, so a test may change signedIn
        // after construction. The quit hook only counts: the client goes on running after a quit,
        // which lets tests question it during that time.
        hooks.isSignedIn = [this]() -> QCoro::Task<bool> { co_return signedIn; };
        hooks.quit = [this] { ++quits; };
        hooks.waits = waits;
        requests = std::make_unique<ConnectionRequests>(*connection, hooks);
    }
    ~Rig()
    {
        // The requests object goes first, so no request can act on the connection while it is
        // being stopped. A test may have reset it already, which makes this a no-op. The stop is
        // then awaited while the proxy, preferences and service are still alive, since members are
        // destroyed only after this body.
        requests.reset();
        QCoro::waitFor(connection->controller().stopVPN());
    }

    QJsonObject ask(const QStringList& arguments)
    {
        // Parses the arguments as the command line would and skips the socket. waitFor runs an
        // event loop until the answer is there, so timers and queued events are handled meanwhile.
        return QCoro::waitFor(requests->answer(CommandLine::parse(arguments)));
    }
    // Answers every connect request from now on, as `ok` says.
    void answerConnects(bool ok)
    {
        // The refusal lies in result alone: the code is 200, the same that
        // aNamedLineWaitsForAnEmptyList pairs with result true.
        ResultLine refused;
        refused.code = 200;
        refused.result = false;
        // Answers are stored by request number, 0 to 7, before any request is made. The longest
        // request list checked here has two entries; a test that needs more than eight must raise
        // the bound.
        for (int i = 0; i < 8; ++i)
            service->answer(i, ok ? FakeLineService::connected(QStringLiteral("{}")) : refused);
    }
    QStringList requestedLids() const
    {
        // Keeps order and repeats, so comparing the whole list also shows a request that was made
        // twice.
        QStringList lids;
        for (const LineConnect& request : service->requests)
            lids << request.lid;
        return lids;
    }
    ConnectionState state() const { return connection->controller().state(); }
    // As the command line runs it, against this client behind a socket.
    QPair<int, QString> run(const QStringList& arguments, CommandLine::Waits waits = {})
    {
        CommandClient::Seams seams;
        // Points the command line at this rig's own socket. Since startClient returns false, no
        // real client is ever started from a test.
        seams.serverName = instance.name();
        seams.startClient = [] { return false; };
        seams.waits = waits;
        // The rig's quit hook ends nothing, so a --quit run has to sit out this wait in full; 200
        // ms keeps that short.
        seams.quitWait = std::chrono::milliseconds(200);
        QString printed;
        QTextStream out(&printed);
        // Output and errors go into the same string, so the tests compare one text whichever
        // stream it was written to.
        QTextStream err(&printed);
        const int exit = CommandClient(seams).run(CommandLine::parse(arguments), out, err);
        out.flush();
        err.flush();
        return { exit, printed };
    }
    void serve()
    {
        // Needed before run() can reach this client. Tests that use only ask() leave it out.
        QVERIFY(instance.listen());
        requests->serve(instance);
    }
    void chooseInAnEarlierRun(const QString& lid, const QString& name)
    {
        // Both values must be stored before initLines, which takes the remembered choice from the
        // preferences. Nothing connects by this, unlike selectLine.
        QCoro::waitFor(prefs.store().set(Settings::selectedLineLid, lid));
        QCoro::waitFor(prefs.store().set(Settings::selectedLineName, name));
        QCoro::waitFor(connection->lines().initLines());
    }

    // Declared before instance, whose path is built from it. Members are destroyed in reverse
    // order, so the socket's owner is gone before the directory is removed.
    QTemporaryDir dir;
    SingleInstance instance { dir.filePath(QStringLiteral("kestro.instance")) };

    // The connection is given the preferences source and a pointer to the proxy, so both are
    // declared before it and outlive it. The same holds for the connection and requests.
    TestPreferences prefs;
    FakeSystemProxy proxy;
    FakeLineService* service = nullptr;
    std::unique_ptr<Connection> connection;
    std::unique_ptr<ConnectionRequests> requests;
    bool signedIn = true;
    int quits = 0;
};

} // namespace

// Each test, and each row of a test, builds its own Rig, so no connection or socket carries over.
// Qt Test calls the slot ending in _data first and then runs the slot of the same name once per
// row.
class TestConnectionRequests : public QObject
{
    Q_OBJECT
private slots:
    void answersOfTheCommandLine_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("chosen"); // the line chosen before, by lid
        QTest::addColumn<bool>("serviceAgrees");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("line"); // chosen afterwards
        QTest::addColumn<QStringList>("requested");
        // In the exit column 0 means connected, or disconnected on request; 1 not connected; 2
        // signed out; 3 no line to connect to.
        const QStringList connect { u"--connect"_s };
        // Being signed out takes precedence over being disconnected: the state still reads
        // "disconnected", but the exit is 2 and not 1.
        QTest::newRow("status, signed out")
            << false << u""_s << true << QStringList { u"--status"_s } << 2 << u"disconnected"_s
            << u""_s << QStringList {};
        QTest::newRow("status, signed in")
            << true << u"l1"_s << true << QStringList { u"--status"_s } << 1 << u"disconnected"_s
            << u"Tokyo 01"_s << QStringList {};
        // A line is chosen, yet the request list stays empty: the sign-in is checked before the
        // service is asked for anything.
        QTest::newRow("connect, signed out: nothing asked")
            << false << u"l1"_s << true << connect << 2 << u"disconnected"_s << u"Tokyo 01"_s
            << QStringList {};
        QTest::newRow("connect the chosen line")
            << true << u"l2"_s << true << connect << 0 << u"connected"_s << u"Osaka 02"_s
            << QStringList { u"l2"_s };
        QTest::newRow("connect, nothing chosen") << true << u""_s << true << connect << 3
                                                 << u"disconnected"_s << u""_s << QStringList {};
        QTest::newRow("connect by name, case ignored")
            << true << u""_s << true << QStringList { u"--connect"_s, u"tokyo 01"_s } << 0
            << u"connected"_s << u"Tokyo 01"_s << QStringList { u"l1"_s };
        // The choice moves from l1 to l2, and l1 is not requested on the way.
        QTest::newRow("connect by id, another line than chosen")
            << true << u"l1"_s << true << QStringList { u"--connect"_s, u"l2"_s } << 0
            << u"connected"_s << u"Osaka 02"_s << QStringList { u"l2"_s };
        QTest::newRow("no such line: the choice stays")
            << true << u"l1"_s << true << QStringList { u"--connect"_s, u"Mars"_s } << 3
            << u"disconnected"_s << u"Tokyo 01"_s << QStringList {};
        // The name matches a row of the rig's list, but without a lid there is nothing to ask the
        // service for, so the result is the same as for an unknown name.
        QTest::newRow("a row without an id is no line")
            << true << u""_s << true << QStringList { u"--connect"_s, u"No id"_s } << 3
            << u"disconnected"_s << u""_s << QStringList {};
        // The refused line stays chosen, and one entry in the list shows that the request is not
        // repeated.
        QTest::newRow("the service refuses")
            << true << u"l1"_s << false << connect << 1 << u"disconnected"_s << u"Tokyo 01"_s
            << QStringList { u"l1"_s };
        // What was asked for already holds, so this counts as success.
        QTest::newRow("disconnect while disconnected")
            << true << u"l1"_s << true << QStringList { u"--disconnect"_s } << 0
            << u"disconnected"_s << u"Tokyo 01"_s << QStringList {};
    }
    void answersOfTheCommandLine()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, chosen);
        QFETCH(bool, serviceAgrees);
        QFETCH(QStringList, arguments);
        QFETCH(int, exit);
        QFETCH(QString, state);
        QFETCH(QString, line);
        QFETCH(QStringList, requested);
        Rig rig;
        rig.signedIn = signedIn;
        // An empty value means no choice at all. Otherwise the lid is looked up first, because the
        // store needs the name beside it.
        if (!chosen.isEmpty()) {
            // Chosen in an earlier run: remembered, nothing connects.
            const auto found = rig.requests->findLine(chosen);
            QVERIFY(found);
            QCoro::waitFor(rig.prefs.store().set(Settings::selectedLineLid, found->lid));
            QCoro::waitFor(rig.prefs.store().set(Settings::selectedLineName, found->name));
            QCoro::waitFor(rig.connection->lines().initLines());
        }
        // Must come before ask(), which blocks until the connect is decided; with no answer stored
        // it would run into the client's time limit.
        rig.answerConnects(serviceAgrees);
        const QJsonObject answer = rig.ask(arguments);
        // The default of -1 matters: a missing exit would otherwise read as 0 and pass for
        // success.
        QCOMPARE(answer.value(QStringLiteral("exit")).toInt(-1), exit);
        QCOMPARE(answer.value(QStringLiteral("state")).toString(), state);
        QCOMPARE(answer.value(QStringLiteral("line")).toString(), line);
        QCOMPARE(answer.value(QStringLiteral("signedIn")).toBool(), signedIn);
        QCOMPARE(rig.requestedLids(), requested);
        // The system proxy must be on exactly when the answer says connected, so a refused or
        // unasked connect may not leave it switched on.
        QCOMPARE(rig.proxy.enabled, state == QLatin1String("connected"));
    }

    // Connected, then: the same line again changes nothing; another line
    // reconnects; status says so; disconnect ends it and switches the proxy
    // off.
    void aConnectionFromTheCommandLine()
    {
        Rig rig;
        rig.answerConnects(true);
        // Three ways to name the line: as listed, in other case, and not at all. After all three
        // only one request for l1 may have gone out.
        QCOMPARE(rig.ask({ u"--connect"_s, u"Tokyo 01"_s }).value(u"exit"_s).toInt(-1), 0);
        QCOMPARE(rig.ask({ u"--connect"_s, u"TOKYO 01"_s }).value(u"exit"_s).toInt(-1), 0);
        QCOMPARE(rig.ask({ u"--connect"_s }).value(u"exit"_s).toInt(-1), 0);
        QCOMPARE(rig.requestedLids(), QStringList { u"l1"_s });

        QCOMPARE(rig.ask({ u"--connect"_s, u"Osaka 02"_s }).value(u"exit"_s).toInt(-1), 0);
        // The second entry proves a real reconnect, not just a changed choice.
        QCOMPARE(rig.requestedLids(), (QStringList { u"l1"_s, u"l2"_s }));
        const QJsonObject status = rig.ask({ u"--status"_s });
        QCOMPARE(status.value(u"exit"_s).toInt(-1), 0);
        QCOMPARE(status.value(u"state"_s).toString(), QStringLiteral("connected"));
        QCOMPARE(status.value(u"lineId"_s).toString(), QStringLiteral("l2"));
        // The choice is remembered as the picker would.
        QCOMPARE(rig.prefs.store().get(Settings::selectedLineName), QStringLiteral("Osaka 02"));

        QCOMPARE(rig.ask({ u"--disconnect"_s }).value(u"exit"_s).toInt(-1), 0);
        QCOMPARE(rig.state(), ConnectionState::Disconnected);
        QVERIFY(!rig.proxy.enabled);
    }

    // --disconnect ends a connect still under way, whether its request is
    // out to the service or the tunnel's permission prompt is open; the late
    // answer of the stopped attempt is dropped.
    void disconnectStopsAConnectUnderWay_data()
    {
        QTest::addColumn<bool>("atThePrompt");
        QTest::newRow("the service has not answered") << false;
        QTest::newRow("at the tunnel's permission prompt") << true;
    }
    void disconnectStopsAConnectUnderWay()
    {
        QFETCH(bool, atThePrompt);
        Rig rig;
        if (atThePrompt) {
            // Selects the tunnel command, whose process prints nothing, so the connect hangs after
            // the service has answered. It has to be set before the line is selected, since that
            // starts the connect.
            QCoro::waitFor(rig.prefs.store().setInt(PrefKeys::pref_setting_interface_mode, 0));
            rig.answerConnects(true);
        }
        // Returns while the connect is still under way. Without answerConnects, request 0 stays
        // open at the service.
        QCoro::waitFor(
            rig.connection->lines().selectLine(QStringLiteral("l1"), QStringLiteral("Tokyo 01")));
        QCOMPARE(rig.state(), ConnectionState::Connecting);
        CoreLauncher& launcher = rig.connection->launcher();
        // A running core shows that the attempt has got past the service and is waiting at the
        // prompt, which is the moment this row is about.
        if (atThePrompt)
            QTRY_VERIFY(launcher.isCoreRunning());

        const QJsonObject answer = rig.ask({ u"--disconnect"_s });
        QCOMPARE(answer.value(u"exit"_s).toInt(-1), 0);
        QCOMPARE(answer.value(u"state"_s).toString(), u"disconnected"_s);
        QTRY_VERIFY(!launcher.isCoreRunning()); // asked to end, not waited for
        if (!atThePrompt)
            rig.service->answer(0, FakeLineService::connected(u"{}"_s)); // too late
        // If the late answer were taken up, the state would leave Disconnected, or a core or the
        // proxy would come up again. The checks below look at each of these.
        QCOMPARE(rig.state(), ConnectionState::Disconnected);
        QVERIFY(!launcher.isCoreRunning());
        QVERIFY(!rig.proxy.enabled);
        QCOMPARE(rig.requestedLids(), QStringList { u"l1"_s });
    }

    // A connect that outlasts the client's budget is answered as it stands,
    // "connecting" with its own status, and goes on.
    void aConnectStillUnderWayIsItsOwnAnswer()
    {
        const CommandLine::Waits waits { std::chrono::milliseconds(600) };
        // No connect answer is stored, so request 0 stays open and the budget runs out.
        Rig rig(waits);
        QElapsedTimer took;
        took.start();
        const QJsonObject answer = rig.ask({ u"--connect"_s, u"Tokyo 01"_s });
        // Qt's coarse timers may fire up to 5 % early.
        QVERIFY(took.elapsed() >= waits.clientBudget().count() * 9 / 10);
        QCOMPARE(answer.value(u"exit"_s).toInt(-1), int(CommandLine::StillConnecting));
        QCOMPARE(answer.value(u"state"_s).toString(), u"connecting"_s);
        QCOMPARE(rig.ask({ u"--status"_s }).value(u"exit"_s).toInt(-1),
                 int(CommandLine::StillConnecting));
        // The same request 0 is answered only now. Reaching Connected shows that the timed-out
        // answer did not cancel the attempt.
        rig.service->answer(0, FakeLineService::connected(u"{}"_s));
        QTRY_COMPARE(rig.state(), ConnectionState::Connected);
    }

    // The client's bounds come from the command line's own wait, so the
    // command line hears "connecting" instead of giving up on a client that
    // runs; the shipped figures nest the same way.
    void theClientAnswersBeforeTheCommandLineGivesUp()
    {
        const CommandLine::Waits waits { std::chrono::milliseconds(900) };
        // The same 900 ms go to both ends. The client derives its shorter budget from them and so
        // answers while the command line is still listening.
        Rig rig(waits);
        rig.serve();
        const auto [exit, printed] = rig.run({ u"--connect"_s, u"Osaka 02"_s }, waits);
        QCOMPARE(exit, int(CommandLine::StillConnecting));
        QVERIFY2(printed.startsWith(u"Still connecting to Osaka 02"_s), qPrintable(printed));
        QCOMPARE(rig.requestedLids(), QStringList { u"l2"_s });

        const CommandLine::Waits shipped;
        // Waiting for an empty line list has to end within the client's budget, or no time would
        // be left to connect. The next check keeps at least 5 seconds between the client's answer
        // and the command line giving up.
        QVERIFY(shipped.linesWait() < shipped.clientBudget());
        QVERIFY(shipped.answer - shipped.clientBudget() >= std::chrono::seconds(5));
        // Each side builds its own default waits. Were they to differ, the order checked above
        // would no longer hold between the two.
        QCOMPARE(ConnectionRequests::Hooks {}.waits.answer, CommandClient::Seams {}.waits.answer);
    }

    // Who asked for a connect reaches its success, whichever way it went:
    // another line than the chosen one, the chosen one, the tray's toggle,
    // and the start-up's connect before the list has its choice.
    void successNamesWhoAsked_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<ConnectOrigin>("origin");
        QTest::newRow("--connect another line") << u"another"_s << ConnectOrigin::CommandLine;
        QTest::newRow("--connect the chosen line") << u"chosen"_s << ConnectOrigin::CommandLine;
        QTest::newRow("the tray") << u"tray"_s << ConnectOrigin::Tray;
        QTest::newRow("the window") << u"window"_s << ConnectOrigin::Window;
        QTest::newRow("connect at start, nothing chosen yet")
            << u"start"_s << ConnectOrigin::Startup;
    }
    void successNamesWhoAsked()
    {
        QFETCH(QString, how);
        QFETCH(ConnectOrigin, origin);
        Rig rig;
        // The start-up case needs a list without a choice, so it is the one left out here.
        if (how != QLatin1String("start"))
            rig.chooseInAnEarlierRun(u"l1"_s, u"Tokyo 01"_s);
        rig.answerConnects(true);
        // Attached before anything connects, or an early success would be missed.
        QSignalSpy succeeded(&rig.connection->controller(),
                             &ConnectionController::connectSucceeded);
        if (how == QLatin1String("another")) {
            rig.ask({ u"--connect"_s, u"Osaka 02"_s });
        } else if (how == QLatin1String("chosen")) {
            rig.ask({ u"--connect"_s });
        } else if (how == QLatin1String("tray") || how == QLatin1String("window")) {
            // Nothing is connected yet, so the toggle connects, carrying the origin of the row.
            QVERIFY(rig.connection->toggle(origin));
        } else {
            QCoro::waitFor(rig.prefs.store().set(Settings::connectAtStart, true));
            rig.prefs.signIn();
            // Stored without a call to initLines, so the choice is in the preferences but not yet
            // in the list; the check that nothing is selected confirms this starting point.
            QCoro::waitFor(rig.prefs.store().set(Settings::selectedLineLid, u"l2"_s));
            QCoro::waitFor(rig.prefs.store().set(Settings::selectedLineName, u"Osaka 02"_s));
            QVERIFY(!rig.connection->lines().selected());
            // The step lives only in this block. The connect it began has to reach its success,
            // with the right origin, after the step is gone.
            ConnectAtStart step(*rig.requests, Session::instance(), rig.prefs.source());
            QCoro::waitFor(step.run());
        }
        QTRY_COMPARE(rig.state(), ConnectionState::Connected);
        QCOMPARE(succeeded.count(), 1);
        QCOMPARE(succeeded.first().first().value<ConnectOrigin>(), origin);
    }

    // From the quit's beginning on, a request changes nothing and is told so;
    // so is one still waiting then, and one that reaches a socket whose
    // requests object has gone (the client's last moments).
    void requestsDuringTheQuit_data()
    {
        QTest::addColumn<QString>("begin");
        QTest::newRow("the exit event") << u"exit event"_s;
        QTest::newRow("--quit") << u"--quit"_s;
        QTest::newRow("the requests' end") << u"gone"_s;
    }
    void requestsDuringTheQuit()
    {
        QFETCH(QString, begin);
        Rig rig;
        rig.serve();
        // Gives the plain --connect below a line to use.
        rig.chooseInAnEarlierRun(u"l1"_s, u"Tokyo 01"_s);
        // A connect under way whose request waits for the service.
        auto waiting = rig.requests->answer(CommandLine::parse({ u"--connect"_s }));
        // A QCoro task runs up to its first wait without being awaited, so the request is already
        // out and its answer still pending.
        QCOMPARE(rig.state(), ConnectionState::Connecting);

        // Three ways into the quit: the event, a --quit through the socket, and the loss of the
        // requests object while the socket still listens.
        if (begin == QLatin1String("exit event"))
            AppConfig::GLOBAL_EVENT_BUS().fire(ExitAppEvent {});
        else if (begin == QLatin1String("--quit"))
            QCOMPARE(rig.run({ u"--quit"_s }).first, int(CommandLine::NotConnected)); // still runs
        else
            rig.requests.reset();
        // Without the object there is nothing left to query, and the pending answer is not
        // awaited. In the other rows it must come back, or waitFor would never return.
        if (rig.requests) {
            QTRY_VERIFY(!rig.requests->takesRequests()); // the bus delivers later
            const QJsonObject answer = QCoro::waitFor(std::move(waiting));
            // The state says "quitting", which exitStatus turns into the same status as having no
            // client at all.
            QCOMPARE(answer.value(u"state"_s).toString(), u"quitting"_s);
            QCOMPARE(CommandLine::exitStatus(answer), int(CommandLine::NoInstance));
        }

        // The socket still listens in all three rows, so these runs do reach the client and are
        // turned away there. With --json a quitting client is reported as not running.
        QCOMPARE(rig.run({ u"--connect"_s, u"Osaka 02"_s }),
                 qMakePair(int(CommandLine::NoInstance), u"Kestro VPN is quitting.\n"_s));
        QCOMPARE(rig.run({ u"--status"_s, u"--json"_s }),
                 qMakePair(int(CommandLine::NoInstance), u"{\"running\":false}\n"_s));
        QCOMPARE(rig.run({ u"--disconnect"_s }).first, int(CommandLine::NoInstance));
        // Nothing more was asked of the service, nor chosen.
        QCOMPARE(rig.requestedLids(), QStringList { u"l1"_s });
        // Still l1, although the run above asked for Osaka 02, which is l2.
        QCOMPARE(rig.connection->lines().selected()->lid, u"l1"_s);
        // Only --quit goes through the hook; the exit event and the object's end do not call it.
        QCOMPARE(rig.quits, begin == QLatin1String("--quit") ? 1 : 0);
    }

    // A client started a moment ago may not have its list yet: a named line
    // waits for it (bounded), the list coming from the service.
    void aNamedLineWaitsForAnEmptyList()
    {
        Rig rig;
        rig.prefs.signIn();
        // Removes the rig's own rows, so "Seoul 07" can be found only once the service's list has
        // arrived.
        rig.connection->lines().model().setLines({});
        rig.service->linesAnswer.code = 200;
        rig.service->linesAnswer.result = true;
        rig.service->linesAnswer.entities = QList<Line> { line(u"l7"_s, u"Seoul 07"_s) };
        rig.answerConnects(true);
        const QJsonObject answer = rig.ask({ u"--connect"_s, u"Seoul 07"_s });
        QCOMPARE(answer.value(u"exit"_s).toInt(-1), 0);
        QCOMPARE(rig.requestedLids(), QStringList { u"l7"_s });
    }

    // Quit answers first, then ends the client as the tray's Exit does.
    void quitAnswersThenQuits()
    {
        Rig rig;
        QCOMPARE(rig.ask({ u"--quit"_s }).value(u"exit"_s).toInt(-1), 0);
        // The hook may not have run when the answer is there, since a client that ended first
        // could not send it. The next check lets the event loop run until the hook is called,
        // once.
        QCOMPARE(rig.quits, 0);
        QTRY_COMPARE(rig.quits, 1);
    }

    void connectAtStart_data()
    {
        QTest::addColumn<bool>("settingOn");
        QTest::addColumn<bool>("lineRemembered");
        QTest::addColumn<QString>("signIn"); // u"start"_s, u"later"_s or u"never"_s
        QTest::addColumn<bool>("connects");
        // Connecting takes all three: the setting, a remembered line and a sign-in. The sign-in
        // alone may come later in the run; with the setting off, it changes nothing.
        QTest::newRow("off") << false << true << u"start"_s << false;
        QTest::newRow("on, signed in, line remembered") << true << true << u"start"_s << true;
        QTest::newRow("on, signed in, no line") << true << false << u"start"_s << false;
        QTest::newRow("on, signed out") << true << true << u"never"_s << false;
        QTest::newRow("on, signed in during the run") << true << true << u"later"_s << true;
        QTest::newRow("off, signed in during the run") << false << true << u"later"_s << false;
    }
    void connectAtStart()
    {
        QFETCH(bool, settingOn);
        QFETCH(bool, lineRemembered);
        QFETCH(QString, signIn);
        QFETCH(bool, connects);
        Rig rig;
        PreferencesStore& store = rig.prefs.store();
        // Stored before the step is built, as a real start finds it. The line is not loaded into
        // the list either, so the step has to cope with an empty choice.
        QCoro::waitFor(store.set(Settings::connectAtStart, settingOn));
        if (lineRemembered) {
            QCoro::waitFor(store.set(Settings::selectedLineLid, QStringLiteral("l2")));
            QCoro::waitFor(store.set(Settings::selectedLineName, QStringLiteral("Osaka 02")));
        }
        if (signIn == QLatin1String("start"))
            rig.prefs.signIn();
        rig.answerConnects(true);
        ConnectAtStart step(*rig.requests, Session::instance(), rig.prefs.source());
        // Both spies are attached before run(), which may decide at once.
        QSignalSpy asked(&step, &ConnectAtStart::connecting);
        QSignalSpy declined(&step, &ConnectAtStart::declined);
        QCoro::waitFor(step.run());
        if (signIn == QLatin1String("later")) {
            // run() has returned without a sign-in and has asked for nothing; the step keeps
            // waiting for the session, so it must stay alive until the sign-ins below.
            QCOMPARE(asked.count(), 0);
            QCoro::waitFor(Session::instance().signIn(
                LoginKeys { QStringLiteral("a@b.c"), QStringLiteral("t"), 42, 0 }));
            // A second sign-in in the same run connects nothing more.
            QCoro::waitFor(Session::instance().signIn(
                LoginKeys { QStringLiteral("a@b.c"), QStringLiteral("t2"), 42, 0 }));
        }
        if (connects) {
            QTRY_COMPARE(rig.state(), ConnectionState::Connected);
            // One entry even in the row with two sign-ins.
            QCOMPARE(rig.requestedLids(), QStringList { u"l2"_s });
        } else if (signIn != QLatin1String("never")) {
            // Decided against, not merely not yet: nothing can follow.
            QTRY_COMPARE(declined.count(), 1);
            QCOMPARE(rig.requestedLids(), QStringList {});
            QCOMPARE(rig.state(), ConnectionState::Disconnected);
        } else {
            // Waits for a sign-in that never comes; it has no timer of its own.
            QCOMPARE(declined.count(), 0);
            QCOMPARE(rig.requestedLids(), QStringList {});
        }
        QCOMPARE(asked.count(), connects ? 1 : 0);
    }
};

// Runs the tests with an event loop but no display, which the timers, sockets and processes here
// need. The moc file is included below because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestConnectionRequests)
#include "tst_connection_requests.moc"
