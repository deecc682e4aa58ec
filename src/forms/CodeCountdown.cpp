/*
 * Builds the resend wait from one-shot timer steps: each tick lowers the counter and arms the
 * next, and the tick that finds 0 resets everything through stop().
 */
#include "forms/CodeCountdown.h"

#include "forms/QtCountdownTimer.h"

namespace kestro {

namespace {
constexpr std::chrono::seconds kStep { 1 };
}

CodeCountdown::CodeCountdown(std::unique_ptr<CountdownTimer> timer, QObject* parent)
    : QObject(parent)
    , m_timer(timer ? std::move(timer) : std::make_unique<QtCountdownTimer>())
{
}

CodeCountdown::~CodeCountdown()
{
    m_timer->stop();
}

void CodeCountdown::initTimer()
{
    // The counter is left as it is: a press at 60 or in mid-count only postpones the next step.
    armNextTick();
}

void CodeCountdown::stop()
{
    m_timer->stop();
    m_counter = kSeconds;
    m_sendAllowed = true;
    emit changed();
}

void CodeCountdown::armNextTick()
{
    m_timer->start(kStep, [this] { tick(); });
}

void CodeCountdown::tick()
{
    if (m_counter != 0) {
        m_sendAllowed = false;
        --m_counter;
        emit changed();
        armNextTick();
        return;
    }
    stop();
}

} // namespace kestro
