#pragma once

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace kestro {

// Turns a burst of changes into few saves. Each change asks for a save; saves
// run one at a time, each one writing the state as it is when it starts, so
// the last save always carries the last change. A change made while a save is
// running gets a save of its own after that one.
class CoalescingFlusher
{
public:
    // `save` must not itself be a capturing lambda coroutine: the flusher may
    // be gone before the save finishes. Let it call a member coroutine instead.
    using Save = std::function<QCoro::Task<>()>;

    CoalescingFlusher(std::chrono::milliseconds window, Save save);
    // Pending saves are dropped; their waiters are released on the next turn
    // of the event loop.
    ~CoalescingFlusher();

    CoalescingFlusher(const CoalescingFlusher&) = delete;
    CoalescingFlusher& operator=(const CoalescingFlusher&) = delete;

    // Records a change. The task completes once a save that started after
    // this call has ended (successfully or not), or the flusher is destroyed.
    QCoro::Task<> requestSave();

    // True when a change has not been saved yet.
    bool hasPending() const;

    // The owner has just saved the current state itself (the end of the
    // process cannot wait for the window): the changes so far count as
    // saved and their waiters are released.
    void markSaved();

private:
    struct State;
    QCoro::Task<> run(std::shared_ptr<State> state);

    std::chrono::milliseconds m_window;
    Save m_save;
    std::shared_ptr<State> m_state;
};

} // namespace kestro
