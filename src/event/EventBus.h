#pragma once

#include "event/model/AppEvent.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <typeindex>
#include <vector>

namespace kestro {

// A broadcast bus for data-less application events. Delivery is queued:
// subscribers run after the firing code's current step, and only those that
// were subscribed when the event was fired and still are. Nothing is replayed.
class EventBus : public QObject
{
    Q_OBJECT
public:
    using SubscriptionId = quint64;

    explicit EventBus(QObject* parent = nullptr);

    // Calls handler for each later event of type Event (every event for
    // AppEvent) while context lives. Returns an id for off().
    template <typename Event>
    SubscriptionId on(QObject* context, std::function<void(const Event&)> handler)
    {
        return subscribe(std::type_index(typeid(Event)), context,
                         [handler = std::move(handler)](const AppEvent& event) {
                             handler(static_cast<const Event&>(event));
                         });
    }

    void off(SubscriptionId id);

    template <typename Event> void fire(const Event& event)
    {
        static_assert(std::is_base_of_v<AppEvent, Event> && std::is_empty_v<Event>,
                      "bus events carry no data");
        deliverLater(
            std::type_index(typeid(Event)),
            [event](const std::function<void(const AppEvent&)>& handler) { handler(event); });
    }

private:
    struct Subscriber
    {
        SubscriptionId id;
        std::type_index type;
        QPointer<QObject> context;
        std::function<void(const AppEvent&)> handler;
    };
    using Invoker = std::function<void(const std::function<void(const AppEvent&)>&)>;

    SubscriptionId subscribe(std::type_index type, QObject* context,
                             std::function<void(const AppEvent&)> handler);
    void deliverLater(std::type_index type, Invoker invoke);
    const Subscriber* find(SubscriptionId id) const;

    std::vector<Subscriber> m_subscribers;
    SubscriptionId m_nextId = 1;
};

} // namespace kestro
