/*
 * Checks how the event bus delivers: fire() only queues, and handlers run once the event loop
 * turns. Each test subscribes counting lambdas, fires, lets the loop run through QTRY_COMPARE or
 * processEvents(), and then reads the counters. Subscriptions end either through off() or with the
 * death of their context object. The local buses keep the tests independent of one another.
 */
#include "event/AppConfig.h"
#include "event/EventBus.h"
#include "event/model/ExitAppEvent.h"

#include <QTest>

#include <memory>

using namespace kestro;

namespace {

// Two kinds of event of the test's own: the bus is generic.
struct FirstEvent : AppEvent
{
};
struct SecondEvent : AppEvent
{
};

} // namespace

class TestEventBus : public QObject
{
    Q_OBJECT
private slots:
    void deliveryIsQueuedAndTyped()
    {
        EventBus bus;
        QObject context;
        int first = 0;
        int secondCount = 0;
        int any = 0;
        bus.on<FirstEvent>(&context, [&](const FirstEvent&) { ++first; });
        bus.on<SecondEvent>(&context, [&](const SecondEvent&) { ++secondCount; });
        bus.on<AppEvent>(&context, [&](const AppEvent&) { ++any; });

        bus.fire(FirstEvent {});
        bus.fire(ExitAppEvent {});
        // Never inside fire(): the firing code finishes its step first.
        QCOMPARE(first, 0);
        QCOMPARE(any, 0);

        // Both fired events derive from AppEvent, so the base subscriber counts 2 while the
        // FirstEvent one counts 1.
        QTRY_COMPARE(any, 2);
        QCOMPARE(first, 1);
        QCOMPARE(secondCount, 0);
    }

    void reachesOnlyCurrentSubscribers()
    {
        EventBus bus;
        int early = 0;
        int late = 0;

        bus.fire(FirstEvent {}); // nobody listens: lost, not replayed
        QObject earlyContext;
        bus.on<FirstEvent>(&earlyContext, [&](const FirstEvent&) { ++early; });
        QCoreApplication::processEvents();
        QCOMPARE(early, 0);

        bus.fire(FirstEvent {});
        // Joined after the event was fired: must not hear it.
        QObject lateContext;
        // Subscribed while the second event is still queued, so the receivers must be settled at
        // fire() and not at delivery.
        bus.on<FirstEvent>(&lateContext, [&](const FirstEvent&) { ++late; });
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
        // The two handlers are dropped in different ways, one by its context's destruction and one
        // by off(); either one still running would raise calls above 0.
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
        // Captures secondId by reference because its value is known only after the next on(). The
        // test relies on handlers running in subscription order: were the second to run first, it
        // would count 1.
        bus.on<SecondEvent>(&context, [&](const SecondEvent&) { bus.off(secondId); });
        secondId = bus.on<SecondEvent>(&context, [&](const SecondEvent&) { ++second; });
        bus.fire(SecondEvent {});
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
