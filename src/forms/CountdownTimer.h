#pragma once

#include <chrono>
#include <functional>

namespace kestro {

// A one-shot timer that can be re-armed: the seam through which a countdown
// waits, so tests step it without waiting.
class CountdownTimer
{
public:
    virtual ~CountdownTimer() = default;
    // (Re)arms: `onTimeout` runs once, `interval` from now.
    virtual void start(std::chrono::milliseconds interval, std::function<void()> onTimeout) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

} // namespace kestro
