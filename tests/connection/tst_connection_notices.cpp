#include "connection/ConnectionNotices.h"
#include "connection/ConnectionStatus.h"
#include "connection/controller/ConnectionController.h"
#include "connection/controller/CoreLauncher.h"
#include "l10n/S.h"
#include "platform/linux/FreedesktopNotifications.h"
#include "support/FakeLineService.h"
#include "support/FakeSystemProxy.h"
#include "support/PrivateSessionBus.h"
#include "support/RecordingScreenContext.h"
#include "support/TestPreferences.h"

#include <QDBusContext>
#include <QDBusMessage>
#include <QHash>
#include <QMap>
#include <QPair>
#include <QTest>

#include <signal.h>

using namespace kestro;
using namespace kestro::test;

namespace {

// The desktop's notification service as far as the client uses it: records
// each Notify call and keeps the bubbles on show as a service would (a
// notice that replaces one on show takes its place and its number, any
// other gets a fresh number). Told to hold, it keeps its answers until the
// test releases them, or never answers (a service that hangs).
class StandInNotificationServer : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notice
    {
        QString appName;
        uint replacesId = 0;
        QString icon;
        QString summary;
        QString body;
        QVariantMap hints;
    };

    bool serveOn(QDBusConnection bus)
    {
        m_bus = bus;
        return bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                  QDBusConnection::ExportAllSlots)
            && bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

    QStringList summaries() const
    {
        QStringList list;
        for (const Notice& notice : notices)
            list << notice.summary;
        return list;
    }

    // Sends the held answer to the `index`th notice received.
    void release(int index)
    {
        const auto held = m_held.take(index);
        m_bus.send(held.first.createReply(held.second));
    }

    QList<Notice> notices;
    // Number to summary of each bubble on show.
    QMap<uint, QString> bubbles;
    bool hold = false;

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& icon,
                const QString& summary, const QString& body, const QStringList& /*actions*/,
                const QVariantMap& hints, int /*timeout*/)
    {
        notices.append({ appName, replacesId, icon, summary, body, hints });
        const uint id = bubbles.contains(replacesId) ? replacesId : ++m_lastId;
        bubbles.insert(id, summary);
        if (hold) {
            setDelayedReply(true);
            m_held.insert(static_cast<int>(notices.size()) - 1, { message(), id });
            return 0;
        }
        return id;
    }

    void CloseNotification(uint id) { bubbles.remove(id); }

private:
    QDBusConnection m_bus { QString() };
    uint m_lastId = 100;
    QHash<int, QPair<QDBusMessage, uint>> m_held;
};

const FreedesktopNotifications::Identity kIdentity { QStringLiteral("Kestro VPN"),
                                                     QStringLiteral("kestro-test"),
                                                     QStringLiteral("kestro-test") };

// A connection over a stand-in core (a shell that reads its configuration
// and stays, or ends soon when `coreEndsSoon`), the status with line
// "Tokyo 01", and the notices over a client connection to the private bus.
struct Rig
{
    Rig(TestPreferences& prefs, const QDBusConnection& clientBus)
        : launcher(platform())
        , controller(launcher, service, prefs.source(),
                     { [this] { return selectedLid; }, [] { return QStringLiteral("auto"); } },
                     &context)
        , notifications(kIdentity, clientBus)
        , notices(controller, status, notifications, [this] { return windowInFront; })
    {
        controller.setRetryTiming({ std::chrono::milliseconds(50), std::chrono::seconds(10) });
        status.setLineName(QStringLiteral("Tokyo 01"));
        // What ConnectionStatus::follow wires, without a line list.
        QObject::connect(&controller, &ConnectionController::stateChanged, &status,
                         &ConnectionStatus::setState);
        QObject::connect(&controller, &ConnectionController::connectFailed, &status,
                         &ConnectionStatus::noteFailure);
        QObject::connect(&controller, &ConnectionController::connectionDropped, &status,
                         &ConnectionStatus::noteDrop);
    }

    CoreLauncher::Platform platform()
    {
        CoreLauncher::Platform p;
        p.os = OsKind::Linux;
        p.coreCommand = [this](bool) {
            return CoreCommand { QStringLiteral("/bin/sh"),
                                 { QStringLiteral("-c"),
                                   coreEndsSoon
                                       ? QStringLiteral("cat >/dev/null; sleep 0.2")
                                       : QStringLiteral("cat >/dev/null; exec sleep 30") } };
        };
        p.systemProxy = &proxy;
        return p;
    }

    void connect(ConnectOrigin origin)
    {
        QCoro::waitFor(controller.startVPN(origin));
        service.answer(static_cast<int>(service.requests.size()) - 1,
                       FakeLineService::connected(QStringLiteral("{}")));
    }

    FakeSystemProxy proxy;
    FakeLineService service;
    RecordingScreenContext context;
    bool coreEndsSoon = false;
    bool windowInFront = false;
    std::optional<QString> selectedLid = QStringLiteral("line-1");
    CoreLauncher launcher;
    ConnectionController controller;
    ConnectionStatus status;
    FreedesktopNotifications notifications;
    ConnectionNotices notices;
};

} // namespace

class TestConnectionNotices : public QObject
{
    Q_OBJECT
private:
    TestPreferences m_prefs;

private slots:
    void init() { m_prefs.reset(); }

    // What the desktop is told of each outcome, with the window out of
    // sight and in front.
    void outcomesTold_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<bool>("windowInFront");
        QTest::addColumn<QStringList>("summaries");
        QTest::addColumn<QString>("body");
        const QString dropped = S::current().connection_dropped_message();
        const QStringList none;
        QTest::newRow("core killed, window hidden")
            << "core killed" << false
            << QStringList { QStringLiteral("The connection to Tokyo 01 dropped") } << dropped;
        QTest::newRow("core killed, window in front") << "core killed" << true << none << QString();
        QTest::newRow("refused, window hidden")
            << "refused" << false << QStringList { QStringLiteral("Could not connect to Tokyo 01") }
            << QString();
        QTest::newRow("refused, window in front") << "refused" << true << none << QString();
        QTest::newRow("no line, window hidden")
            << "no line" << false << QStringList { QStringLiteral("Connection failed") }
            << S::current().please_select_a_line();
        QTest::newRow("connected from the tray")
            << "tray" << false << QStringList { QStringLiteral("Connected to Tokyo 01") }
            << QString();
        QTest::newRow("connected from the command line")
            << "command line" << false << QStringList { QStringLiteral("Connected to Tokyo 01") }
            << QString();
        QTest::newRow("connected from the tray, window in front")
            << "tray" << true << none << QString();
        // Who pressed connect in the window saw it there.
        QTest::newRow("connected from the window") << "window" << false << none << QString();
    }
    void outcomesTold()
    {
        QFETCH(QString, outcome);
        QFETCH(bool, windowInFront);
        QFETCH(QStringList, summaries);
        QFETCH(QString, body);
        PrivateSessionBus bus;
        QVERIFY(!bus.address().isEmpty());
        StandInNotificationServer server;
        QVERIFY(server.serveOn(bus.connect(QStringLiteral("server"))));
        Rig rig(m_prefs, bus.connect(QStringLiteral("client")));
        rig.windowInFront = windowInFront;

        if (outcome == QLatin1String("core killed")) {
            rig.connect(ConnectOrigin::Window);
            QTRY_COMPARE(rig.controller.state(), ConnectionState::Connected);
            rig.coreEndsSoon = true; // the restart does not hold either
            ::kill(static_cast<pid_t>(rig.launcher.corePid()), SIGKILL);
            QTRY_COMPARE(rig.status.phase(), ConnectionStatus::Phase::Problem);
        } else if (outcome == QLatin1String("refused")) {
            QCoro::waitFor(rig.controller.startVPN(ConnectOrigin::Tray));
            ResultLine refused;
            refused.code = 200;
            refused.result = false;
            rig.service.answer(0, refused);
            QTRY_COMPARE(rig.status.phase(), ConnectionStatus::Phase::Problem);
        } else if (outcome == QLatin1String("no line")) {
            rig.selectedLid.reset();
            rig.status.setLineName(QString());
            QCoro::waitFor(rig.controller.startVPN(ConnectOrigin::CommandLine));
        } else {
            const ConnectOrigin origin = outcome == QLatin1String("tray") ? ConnectOrigin::Tray
                : outcome == QLatin1String("window")                      ? ConnectOrigin::Window
                                                     : ConnectOrigin::CommandLine;
            rig.connect(origin);
            QTRY_COMPARE(rig.controller.state(), ConnectionState::Connected);
        }
        // Notices, if any, went out on the one bus connection before this
        // last one, and the bus keeps their order.
        rig.notifications.show(QStringLiteral("last"), QString());
        QTRY_VERIFY(server.summaries().endsWith(QStringLiteral("last")));
        server.notices.removeLast();
        QCOMPARE(server.summaries(), summaries);
        if (summaries.isEmpty())
            return;
        const StandInNotificationServer::Notice& notice = server.notices.first();
        QCOMPARE(notice.body, body);
        QCOMPARE(notice.appName, QStringLiteral("Kestro VPN"));
        QCOMPARE(notice.icon, QStringLiteral("kestro-test"));
        QCOMPARE(notice.hints.value(QStringLiteral("desktop-entry")).toString(),
                 QStringLiteral("kestro-test"));
        QCOMPARE(notice.replacesId, 0u);
    }

    // Each notice replaces the one before, and text that looks like markup
    // reaches the service escaped.
    void laterNoticesReplaceTheEarlierOne()
    {
        PrivateSessionBus bus;
        StandInNotificationServer server;
        QVERIFY(server.serveOn(bus.connect(QStringLiteral("server"))));
        FreedesktopNotifications notifications(kIdentity, bus.connect(QStringLiteral("client")));
        notifications.show(QStringLiteral("first"), QStringLiteral("<b>line</b> & co"));
        QTRY_COMPARE(server.notices.size(), 1);
        QCOMPARE(server.notices.at(0).body, QStringLiteral("&lt;b&gt;line&lt;/b&gt; &amp; co"));
        QTRY_COMPARE(notifications.pendingAnswers(), 0); // the answer with its number
        notifications.show(QStringLiteral("second"), QString());
        QTRY_COMPARE(server.notices.size(), 2);
        QCOMPARE(server.notices.at(1).replacesId, 101u);
        QTRY_COMPARE(notifications.pendingAnswers(), 0);
        QCOMPARE(server.bubbles, (QMap<uint, QString> { { 101u, QStringLiteral("second") } }));
    }

    // A notice sent before the service has numbered the one before cannot
    // name it; once the numbers come, whatever their order, one bubble
    // stays: the newest. `answered` is how many notices are answered before
    // the rest go out; `order` is the order the held answers then come in.
    void oneBubbleStaysWhateverTheAnswersOrder_data()
    {
        QTest::addColumn<int>("notices");
        QTest::addColumn<int>("answered");
        QTest::addColumn<QList<int>>("order");
        QTest::newRow("second before the first's answer") << 2 << 0 << QList<int> { 0, 1 };
        QTest::newRow("answers in reverse") << 2 << 0 << QList<int> { 1, 0 };
        QTest::newRow("three, the middle answer last") << 3 << 0 << QList<int> { 0, 2, 1 };
        // Both later ones name the first's number: the second's answer
        // carries it again and must not close the third's bubble.
        QTest::newRow("two sent after a known number") << 3 << 1 << QList<int> { 1, 2 };
        QTest::newRow("two after a known number, reversed") << 3 << 1 << QList<int> { 2, 1 };
    }
    void oneBubbleStaysWhateverTheAnswersOrder()
    {
        QFETCH(int, notices);
        QFETCH(int, answered);
        QFETCH(QList<int>, order);
        PrivateSessionBus bus;
        StandInNotificationServer server;
        QVERIFY(server.serveOn(bus.connect(QStringLiteral("server"))));
        server.hold = true;
        FreedesktopNotifications notifications(kIdentity, bus.connect(QStringLiteral("client")));
        const auto summary = [](int index) { return QStringLiteral("notice %1").arg(index); };
        for (int i = 0; i < answered; ++i) {
            notifications.show(summary(i), QString());
            QTRY_COMPARE(server.notices.size(), i + 1);
            server.release(i);
            QTRY_COMPARE(notifications.pendingAnswers(), 0);
        }
        for (int i = answered; i < notices; ++i)
            notifications.show(summary(i), QString());
        QTRY_COMPARE(server.notices.size(), notices);
        for (int index : order)
            server.release(index);
        QTRY_COMPARE(notifications.pendingAnswers(), 0);
        // A close goes out after the answer that prompts it; the next
        // notice, on the same connection, arrives behind it.
        server.hold = false;
        notifications.show(QStringLiteral("after"), QString());
        QTRY_COMPARE(server.notices.size(), notices + 1);
        QCOMPARE(server.bubbles.values(), QStringList { QStringLiteral("after") });
    }

    // Nothing waits for the service: one that never answers still receives
    // the next notice (with the service in this thread, a call that waited
    // would hold it until the call timed out), and where none runs, or there
    // is no bus at all, the connection carries on alone.
    void nothingWaitsForTheService_data()
    {
        QTest::addColumn<QString>("service");
        QTest::newRow("never answers") << "hangs";
        QTest::newRow("no service on the bus") << "none";
        QTest::newRow("no bus") << "no bus";
    }
    void nothingWaitsForTheService()
    {
        QFETCH(QString, service);
        PrivateSessionBus bus;
        StandInNotificationServer server;
        server.hold = true;
        if (service == QLatin1String("hangs"))
            QVERIFY(server.serveOn(bus.connect(QStringLiteral("server"))));
        const QDBusConnection client = service == QLatin1String("no bus")
            ? QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                            QStringLiteral("nowhere"))
            : bus.connect(QStringLiteral("client"));
        Rig rig(m_prefs, client);

        rig.selectedLid.reset();
        QCoro::waitFor(rig.controller.startVPN(ConnectOrigin::Tray)); // fails: a notice
        rig.selectedLid = QStringLiteral("line-1");
        rig.connect(ConnectOrigin::Tray); // succeeds: another notice
        QTRY_COMPARE(rig.controller.state(), ConnectionState::Connected);
        if (service == QLatin1String("hangs"))
            QTRY_COMPARE(server.notices.size(), 2);
        else
            QCOMPARE(server.notices.size(), 0);
        QCoro::waitFor(rig.controller.stopVPN());
        QCOMPARE(rig.controller.state(), ConnectionState::Disconnected);
        QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
    }
};

QTEST_GUILESS_MAIN(TestConnectionNotices)
#include "tst_connection_notices.moc"
