#include "event/EventBus.h"
#include "event/model/ExitAppEvent.h"
#include "event/model/UserLoggedInEvent.h"
#include "event/model/UserLoggedOutEvent.h"
#include "shared/AppConfig.h"

#include <QTest>

#include <memory>

using namespace kestro;

class TestEventBus : public QObject
{
    Q_OBJECT
private slots:
    void deliveryIsQueuedAndTyped()
    {
        EventBus bus;
        QObject context;
        int loggedIn = 0;
        int loggedOut = 0;
        int any = 0;
        bus.on<UserLoggedInEvent>(&context, [&](const UserLoggedInEvent&) { ++loggedIn; });
        bus.on<UserLoggedOutEvent>(&context, [&](const UserLoggedOutEvent&) { ++loggedOut; });
        bus.on<AppEvent>(&context, [&](const AppEvent&) { ++any; });

        bus.fire(UserLoggedInEvent {});
        bus.fire(ExitAppEvent {});
        // Never inside fire(): the firing code finishes its step first.
        QCOMPARE(loggedIn, 0);
        QCOMPARE(any, 0);

        QTRY_COMPARE(any, 2);
        QCOMPARE(loggedIn, 1);
        QCOMPARE(loggedOut, 0);
    }

    void reachesOnlyCurrentSubscribers()
    {
        EventBus bus;
        int early = 0;
        int late = 0;

        bus.fire(UserLoggedInEvent {}); // nobody listens: lost, not replayed
        QObject earlyContext;
        bus.on<UserLoggedInEvent>(&earlyContext, [&](const UserLoggedInEvent&) { ++early; });
        QCoreApplication::processEvents();
        QCOMPARE(early, 0);

        bus.fire(UserLoggedInEvent {});
        // Joined after the event was fired: must not hear it.
        QObject lateContext;
        bus.on<UserLoggedInEvent>(&lateContext, [&](const UserLoggedInEvent&) { ++late; });
        QTRY_COMPARE(early, 1);
        QCOMPARE(late, 0);
    }

    void subscriberGoneBeforeDeliveryIsSkipped()
    {
        EventBus bus;
        int calls = 0;
        auto context = std::make_unique<QObject>();
        bus.on<ExitAppEvent>(context.get(), [&](const ExitAppEvent&) { ++calls; });
        QObject other;
        const auto id = bus.on<ExitAppEvent>(&other, [&](const ExitAppEvent&) { ++calls; });

        bus.fire(ExitAppEvent {});
        context.reset(); // a screen closed while the event was in flight
        bus.off(id);
        QCoreApplication::processEvents();
        QCOMPARE(calls, 0);
    }

    void handlerMayUnsubscribeAnother()
    {
        EventBus bus;
        QObject context;
        int second = 0;
        EventBus::SubscriptionId secondId = 0;
        bus.on<UserLoggedOutEvent>(&context, [&](const UserLoggedOutEvent&) { bus.off(secondId); });
        secondId
            = bus.on<UserLoggedOutEvent>(&context, [&](const UserLoggedOutEvent&) { ++second; });
        bus.fire(UserLoggedOutEvent {});
        QCoreApplication::processEvents();
        QCOMPARE(second, 0);
    }

    void globalBusIsOneInstance()
    {
        QCOMPARE(&AppConfig::GLOBAL_EVENT_BUS(), &AppConfig::GLOBAL_EVENT_BUS());
    }
};

QTEST_GUILESS_MAIN(TestEventBus)
#include "tst_event_bus.moc"
