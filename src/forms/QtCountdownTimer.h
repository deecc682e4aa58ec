#pragma once

#include "forms/CountdownTimer.h"

#include <QTimer>

namespace kestro {

// CountdownTimer on a single-shot QTimer of the event loop.
class QtCountdownTimer final : public CountdownTimer
{
public:
    QtCountdownTimer();

    void start(std::chrono::milliseconds interval, std::function<void()> onTimeout) override;
    void stop() override;
    bool isActive() const override;

private:
    QTimer m_timer;
    std::function<void()> m_onTimeout;
};

} // namespace kestro
