#pragma once

#include <sys/types.h>

namespace kvt {

// What ends the tunnel from outside: the client closing our stdout, a
// signal, the parent's death. Armed before any thread or child exists, so
// every thread inherits the blocked signals and none of them can take one.
class Lifeline
{
public:
    enum class Event { None, StopAsked, ChildChanged };

    Lifeline() = default;
    ~Lifeline();
    Lifeline(const Lifeline&) = delete;
    Lifeline& operator=(const Lifeline&) = delete;

    // False when the signals cannot be taken over.
    bool arm();
    // Waits up to timeoutMs for an event.
    Event wait(int timeoutMs);
    bool stopAsked() const { return m_stopAsked; }
    // Whether the client has closed its end of our stdout by now: the one
    // end that is the user's wish (disconnect, quit, or the client gone)
    // rather than a signal or a failure.
    static bool clientClosed();

private:
    int m_signals = -1;
    pid_t m_parent = 0;
    bool m_stopAsked = false;
};

} // namespace kvt
