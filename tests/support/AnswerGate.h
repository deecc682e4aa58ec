#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>

namespace kestro::test {

// What a fake service awaits before it answers. Open, calls answer at once;
// held, every call waits until the test releases the gate, so a test can
// close a screen, sign out or quit while a call is still out and then let
// the late answer arrive.
class AnswerGate final : public QObject
{
    Q_OBJECT
public:
    void hold() { m_held = true; }

    // Lets every waiting call answer, in the order they were made, and opens
    // the gate for the calls after them.
    void release()
    {
        m_held = false;
        emit released();
    }

    bool held() const { return m_held; }
    // Calls waiting for the gate right now.
    int waiting() const { return m_waiting; }

    QCoro::Task<> pass()
    {
        if (!m_held)
            co_return;
        ++m_waiting;
        co_await qCoro(this, &AnswerGate::released);
        --m_waiting;
    }

signals:
    void released();

private:
    bool m_held = false;
    int m_waiting = 0;
};

} // namespace kestro::test
