/*
 * Replaces waiting with a call: start() only keeps the callback and interval, and fire() runs the
 * callback at once. An optional flag shows whether the object still exists, so the flag must
 * outlive the timer.
 */
#pragma once

#include "forms/CountdownTimer.h"

#include <QTest>

#include <chrono>
#include <functional>

namespace kestro::test {

// A timer the test fires by hand; remembers how often it was armed.
class SteppedTimer final : public CountdownTimer
{
public:
    explicit SteppedTimer(bool* alive = nullptr)
        : m_alive(alive)
    {
        if (m_alive)
            *m_alive = true;
    }
    ~SteppedTimer() override
    {
        if (m_alive)
            *m_alive = false;
    }

    void start(std::chrono::milliseconds interval, std::function<void()> onTimeout) override
    {
        lastInterval = interval;
        ++armed;
        m_onTimeout = std::move(onTimeout);
        m_active = true;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }

    // One second passes.
    void fire()
    {
        QVERIFY(m_active);
        // Cleared first, so a callback that calls start() again leaves the timer armed.
        m_active = false;
        m_onTimeout();
    }

    int armed = 0;
    std::chrono::milliseconds lastInterval { 0 };

private:
    bool* m_alive;
    bool m_active = false;
    std::function<void()> m_onTimeout;
};

} // namespace kestro::test
