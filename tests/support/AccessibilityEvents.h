#pragma once

#include <QAccessible>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTest>

namespace kestro::test {

// Records every accessibility event the widgets send, as the platform's
// bridge to a screen reader would receive it: the type, the object, and the
// object's role and name at that moment. One at a time. Qt drops every event
// while its accessibility is off, so a test using this runs with it on
// (kestro_add_accessibility_test) and checks isActive() first.
class AccessibilityEvents
{
public:
    struct Event
    {
        QAccessible::Event type;
        QPointer<QObject> object;
        QAccessible::Role role;
        QString name;
    };

    AccessibilityEvents()
    {
        s_current = this;
        m_previous = QAccessible::installUpdateHandler(&record);
    }

    ~AccessibilityEvents()
    {
        QAccessible::installUpdateHandler(m_previous);
        s_current = nullptr;
    }

    // Whether Qt's accessibility is on; it comes on shortly after start, once
    // the platform has found the accessibility bus.
    static bool isActive()
    {
        return QTest::qWaitFor([] { return QAccessible::isActive(); }, 5000);
    }

    AccessibilityEvents(const AccessibilityEvents&) = delete;
    AccessibilityEvents& operator=(const AccessibilityEvents&) = delete;

    // The events of `type` about `object`, oldest first.
    QList<Event> of(const QObject* object, QAccessible::Event type) const
    {
        QList<Event> found;
        for (const Event& event : events) {
            if (event.object == object && event.type == type)
                found.append(event);
        }
        return found;
    }

    QList<Event> events;

private:
    static void record(QAccessibleEvent* event)
    {
        if (!s_current)
            return;
        QAccessibleInterface* face = event->accessibleInterface();
        s_current->events.append({ event->type(), event->object(),
                                   face ? face->role() : QAccessible::NoRole,
                                   face ? face->text(QAccessible::Name) : QString() });
    }

    static inline AccessibilityEvents* s_current = nullptr;
    QAccessible::UpdateHandler m_previous = nullptr;
};

} // namespace kestro::test
