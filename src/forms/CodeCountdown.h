#pragma once

#include "forms/CountdownTimer.h"

#include <QObject>

#include <memory>

namespace kestro {

// The wait between two e-mail code requests, shared by sign-up and password
// reset. A press starts it; the button still offers "Send" for the first
// second (a second press then sends again and re-arms), then counts 59 down
// to 0, one step a second, and offers "Send" again 61 s after the press.
// It stops with its screen: the timer goes with the object.
class CodeCountdown : public QObject
{
    Q_OBJECT
public:
    static constexpr int kSeconds = 60;

    // A timer on the event loop when none is given.
    explicit CodeCountdown(std::unique_ptr<CountdownTimer> timer = {}, QObject* parent = nullptr);
    ~CodeCountdown() override;

    // After a code request: starts the countdown, or re-arms it so the next
    // step comes one full second from now.
    void initTimer();
    // The service refused the request: "Send" again at once.
    void stop();

    int counter() const { return m_counter; }
    bool sendAllowed() const { return m_sendAllowed; }
    bool isRunning() const { return m_timer->isActive(); }

signals:
    // The counter or the send permission changed: redraw the button.
    void changed();

private:
    void tick();
    void armNextTick();

    std::unique_ptr<CountdownTimer> m_timer;
    int m_counter = kSeconds;
    bool m_sendAllowed = true;
};

} // namespace kestro
