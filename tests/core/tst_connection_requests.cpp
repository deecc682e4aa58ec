// What the command line and the start-up ask of the connection, answered
// through the same line list and controller the home screen uses, over a
// fake service and a stand-in core.
#include "connection/Connection.h"
#include "core/CommandLine.h"
#include "core/ConnectAtStart.h"
#include "core/ConnectionRequests.h"
#include "prefs/PreferencesStore.h"
#include "prefs/Settings.h"
#include "session/LoginKeys.h"
#include "session/Session.h"
#include "support/FakeLineService.h"
#include "support/FakeSystemProxy.h"
#include "support/TestPreferences.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace kestro;
using namespace Qt::StringLiterals;
using namespace kestro::test;

namespace {

Line line(const QString& lid, const QString& name)
{
    Line made;
    made.lid = lid;
    made.name = name;
    return made;
}

struct Rig
{
    Rig()
    {
        auto lines = std::make_unique<FakeLineService>();
        service = lines.get();
        CoreLauncher::Platform platform {
            OsKind::Linux,
            [](bool) {
                return CoreCommand { QStringLiteral("/bin/sh"),
                                     { QStringLiteral("-c"),
                                       QStringLiteral("cat > /dev/null; exec sleep 60") } };
            },
            &proxy,
            nullptr,
            QString(),
            {}, // no port check: the stand-in core binds nothing
        };
        connection = std::make_unique<Connection>(std::move(lines), std::move(platform),
                                                  prefs.source(), nullptr);
        connection->lines().model().setLines({ line(u"l1"_s, u"Tokyo 01"_s),
                                               line(u"l2"_s, u"Osaka 02"_s),
                                               line(u""_s, u"No id"_s) });
        ConnectionRequests::Hooks hooks;
        hooks.isSignedIn = [this]() -> QCoro::Task<bool> { co_return signedIn; };
        hooks.quit = [this] { ++quits; };
        hooks.settleWait = std::chrono::milliseconds(5000);
        hooks.linesWait = std::chrono::milliseconds(2000);
        requests = std::make_unique<ConnectionRequests>(*connection, hooks);
    }
    ~Rig()
    {
        requests.reset();
        QCoro::waitFor(connection->connection().stopVPN());
    }

    QJsonObject ask(const QStringList& arguments)
    {
        return QCoro::waitFor(requests->answer(CommandLine::parse(arguments)));
    }
    // Answers every connect request from now on, as `ok` says.
    void answerConnects(bool ok)
    {
        ResultLine refused;
        refused.code = 200;
        refused.result = false;
        for (int i = 0; i < 8; ++i)
            service->answer(i, ok ? FakeLineService::connected(QStringLiteral("{}")) : refused);
    }
    QStringList requestedLids() const
    {
        QStringList lids;
        for (const LineConnect& request : service->requests)
            lids << request.lid;
        return lids;
    }
    ConnectionState state() const { return connection->connection().state(); }

    TestPreferences prefs;
    FakeSystemProxy proxy;
    FakeLineService* service = nullptr;
    std::unique_ptr<Connection> connection;
    std::unique_ptr<ConnectionRequests> requests;
    bool signedIn = true;
    int quits = 0;
};

} // namespace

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
        const QStringList connect { u"--connect"_s };
        QTest::newRow("status, signed out")
            << false << u""_s << true << QStringList { u"--status"_s } << 2 << u"disconnected"_s
            << u""_s << QStringList {};
        QTest::newRow("status, signed in")
            << true << u"l1"_s << true << QStringList { u"--status"_s } << 1 << u"disconnected"_s
            << u"Tokyo 01"_s << QStringList {};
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
        QTest::newRow("connect by id, another line than chosen")
            << true << u"l1"_s << true << QStringList { u"--connect"_s, u"l2"_s } << 0
            << u"connected"_s << u"Osaka 02"_s << QStringList { u"l2"_s };
        QTest::newRow("no such line: the choice stays")
            << true << u"l1"_s << true << QStringList { u"--connect"_s, u"Mars"_s } << 3
            << u"disconnected"_s << u"Tokyo 01"_s << QStringList {};
        QTest::newRow("a row without an id is no line")
            << true << u""_s << true << QStringList { u"--connect"_s, u"No id"_s } << 3
            << u"disconnected"_s << u""_s << QStringList {};
        QTest::newRow("the service refuses")
            << true << u"l1"_s << false << connect << 1 << u"disconnected"_s << u"Tokyo 01"_s
            << QStringList { u"l1"_s };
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
        if (!chosen.isEmpty()) {
            // Chosen in an earlier run: remembered, nothing connects.
            const auto found = rig.requests->findLine(chosen);
            QVERIFY(found);
            QCoro::waitFor(rig.prefs.store().set(Settings::selectedLineLid, found->lid));
            QCoro::waitFor(rig.prefs.store().set(Settings::selectedLineName, found->name));
            QCoro::waitFor(rig.connection->lines().initLines());
        }
        rig.answerConnects(serviceAgrees);
        const QJsonObject answer = rig.ask(arguments);
        QCOMPARE(answer.value(QStringLiteral("exit")).toInt(-1), exit);
        QCOMPARE(answer.value(QStringLiteral("state")).toString(), state);
        QCOMPARE(answer.value(QStringLiteral("line")).toString(), line);
        QCOMPARE(answer.value(QStringLiteral("signedIn")).toBool(), signedIn);
        QCOMPARE(rig.requestedLids(), requested);
        QCOMPARE(rig.proxy.enabled, state == QLatin1String("connected"));
    }

    // Connected, then: the same line again changes nothing; another line
    // reconnects; status says so; disconnect ends it and switches the proxy
    // off.
    void aConnectionFromTheCommandLine()
    {
        Rig rig;
        rig.answerConnects(true);
        QCOMPARE(rig.ask({ u"--connect"_s, u"Tokyo 01"_s }).value(u"exit"_s).toInt(-1), 0);
        QCOMPARE(rig.ask({ u"--connect"_s, u"TOKYO 01"_s }).value(u"exit"_s).toInt(-1), 0);
        QCOMPARE(rig.ask({ u"--connect"_s }).value(u"exit"_s).toInt(-1), 0);
        QCOMPARE(rig.requestedLids(), QStringList { u"l1"_s });

        QCOMPARE(rig.ask({ u"--connect"_s, u"Osaka 02"_s }).value(u"exit"_s).toInt(-1), 0);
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

    // A connect under way is waited for; the answer tells how it ended.
    void aConnectUnderWayIsWaitedFor()
    {
        Rig rig;
        QCoro::waitFor(
            rig.connection->lines().selectLine(QStringLiteral("l1"), QStringLiteral("Tokyo 01")));
        QCOMPARE(rig.state(), ConnectionState::Connecting);
        QTimer::singleShot(100, rig.service,
                           [&] { rig.service->answer(0, FakeLineService::connected(u"{}"_s)); });
        QCOMPARE(rig.ask({ u"--disconnect"_s }).value(u"exit"_s).toInt(-1), 0);
        QCOMPARE(rig.requestedLids(), QStringList { u"l1"_s });
        QCOMPARE(rig.state(), ConnectionState::Disconnected);
    }

    // A client started a moment ago may not have its list yet: a named line
    // waits for it (bounded), the list coming from the service.
    void aNamedLineWaitsForAnEmptyList()
    {
        Rig rig;
        rig.prefs.signIn();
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
        QCOMPARE(rig.quits, 0);
        QTRY_COMPARE(rig.quits, 1);
    }

    void connectAtStart_data()
    {
        QTest::addColumn<bool>("settingOn");
        QTest::addColumn<bool>("lineRemembered");
        QTest::addColumn<QString>("signIn"); // u"start"_s, u"later"_s or u"never"_s
        QTest::addColumn<bool>("connects");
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
        QCoro::waitFor(store.set(Settings::connectAtStart, settingOn));
        if (lineRemembered) {
            QCoro::waitFor(store.set(Settings::selectedLineLid, QStringLiteral("l2")));
            QCoro::waitFor(store.set(Settings::selectedLineName, QStringLiteral("Osaka 02")));
        }
        if (signIn == QLatin1String("start"))
            rig.prefs.signIn();
        rig.answerConnects(true);
        ConnectAtStart step(*rig.requests, Session::instance(), rig.prefs.source());
        QSignalSpy asked(&step, &ConnectAtStart::connecting);
        QCoro::waitFor(step.run());
        if (signIn == QLatin1String("later")) {
            QCOMPARE(asked.count(), 0);
            QCoro::waitFor(Session::instance().signIn(
                LoginKeys { QStringLiteral("a@b.c"), QStringLiteral("t"), 42, 0 }));
            // A second sign-in in the same run connects nothing more.
            QCoro::waitFor(Session::instance().signIn(
                LoginKeys { QStringLiteral("a@b.c"), QStringLiteral("t2"), 42, 0 }));
        }
        if (connects) {
            QTRY_COMPARE(rig.state(), ConnectionState::Connected);
            QCOMPARE(rig.requestedLids(), QStringList { u"l2"_s });
        } else {
            QTest::qWait(50);
            QCOMPARE(rig.requestedLids(), QStringList {});
        }
        QCOMPARE(asked.count(), connects ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(TestConnectionRequests)
#include "tst_connection_requests.moc"
