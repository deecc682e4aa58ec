/*
 * Runs each wait on one reused QTimer: starting it while active restarts the interval, and the
 * newly given callback takes the place of the earlier one.
 */
#include "forms/QtCountdownTimer.h"

namespace kestro {

QtCountdownTimer::QtCountdownTimer()
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
        if (m_onTimeout)
            m_onTimeout();
    });
}

void QtCountdownTimer::start(std::chrono::milliseconds interval, std::function<void()> onTimeout)
{
    m_onTimeout = std::move(onTimeout);
    m_timer.start(interval);
}

void QtCountdownTimer::stop()
{
    m_timer.stop();
}

bool QtCountdownTimer::isActive() const
{
    return m_timer.isActive();
}

} // namespace kestro
