#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

namespace kestro {

// Runs asynchronous operations one at a time, in the order they asked.
// Starting and stopping the core both flip the system proxy; interleaving
// them could leave the proxy on for a core that is gone.
class AsyncSerial : public QObject
{
    Q_OBJECT
public:
    class Turn
    {
    public:
        explicit Turn(AsyncSerial* owner)
            : m_owner(owner)
        {
        }
        Turn(Turn&& other) noexcept
            : m_owner(std::exchange(other.m_owner, QPointer<AsyncSerial>()))
        {
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        Turn& operator=(Turn&&) = delete;
        ~Turn()
        {
            if (m_owner)
                m_owner->release();
        }

    private:
        // Guarded: a turn held by a coroutine that resumes after its owner
        // is gone (the end of the process) has nothing left to release.
        QPointer<AsyncSerial> m_owner;
    };

    using QObject::QObject;

    // Completes when it is the caller's turn; the turn ends with the returned object.
    QCoro::Task<Turn> acquire();
    bool isBusy() const { return m_busy; }

signals:
    void released();

private:
    void release();

    bool m_busy = false;
    quint64 m_nextTicket = 0;
    quint64 m_serving = 0;
};

} // namespace kestro
