#include "event/EventBus.h"

#include <QMetaObject>

#include <algorithm>

namespace kestro {

EventBus::EventBus(QObject* parent)
    : QObject(parent)
{
}

EventBus::SubscriptionId EventBus::subscribe(std::type_index type, QObject* context,
                                             std::function<void(const AppEvent&)> handler)
{
    const SubscriptionId id = m_nextId++;
    m_subscribers.push_back({ id, type, context, std::move(handler) });
    if (context) {
        connect(context, &QObject::destroyed, this, [this, id] { off(id); });
    }
    return id;
}

void EventBus::off(SubscriptionId id)
{
    std::erase_if(m_subscribers, [id](const Subscriber& s) { return s.id == id; });
}

const EventBus::Subscriber* EventBus::find(SubscriptionId id) const
{
    const auto it = std::find_if(m_subscribers.begin(), m_subscribers.end(),
                                 [id](const Subscriber& s) { return s.id == id; });
    return it == m_subscribers.end() ? nullptr : &*it;
}

void EventBus::deliverLater(std::type_index type, Invoker invoke)
{
    // Snapshot the audience now: a subscriber that joins between firing and
    // delivery did not exist when the event happened and must not hear it.
    std::vector<SubscriptionId> audience;
    const std::type_index any(typeid(AppEvent));
    for (const Subscriber& s : m_subscribers) {
        if (s.type == type || s.type == any)
            audience.push_back(s.id);
    }
    if (audience.empty())
        return;
    QMetaObject::invokeMethod(
        this,
        [this, audience = std::move(audience), invoke = std::move(invoke)] {
            for (SubscriptionId id : audience) {
                // A handler may unsubscribe others (or itself): look each up afresh.
                const Subscriber* s = find(id);
                if (!s)
                    continue;
                const auto handler = s->handler;
                invoke(handler);
            }
        },
        Qt::QueuedConnection);
}

} // namespace kestro
