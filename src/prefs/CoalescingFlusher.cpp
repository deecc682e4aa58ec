/*
 * Merges save requests by numbering them and comparing the last number requested with the last one
 * saved. The first request starts a single loop that waits out the window, saves and wakes the
 * waiters until none is left over. The counters live in a state the coroutines share, so they
 * outlast the flusher.
 */
#include "prefs/CoalescingFlusher.h"

#include "prefs/AsyncWait.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QTimer>

namespace kestro {

struct CoalescingFlusher::State
{
    quint64 requested = 0;
    quint64 saved = 0;
    bool running = false;
    bool closed = false;
    WaitRelay progress;
};

CoalescingFlusher::CoalescingFlusher(std::chrono::milliseconds window, Save save)
    : m_window(window)
    , m_save(std::move(save))
    , m_state(std::make_shared<State>())
{
}

CoalescingFlusher::~CoalescingFlusher()
{
    m_state->closed = true;
    // Waiters resume later, not inside the owner's destructor where they
    // could still reach the half-destroyed owner.
    if (auto* app = QCoreApplication::instance()) {
        QTimer::singleShot(0, app, [state = m_state] { Q_EMIT state->progress.fired(); });
    }
}

QCoro::Task<> CoalescingFlusher::requestSave()
{
    auto state = m_state;
    const quint64 ticket = ++state->requested;
    if (!state->running)
        run(state);
    while (!state->closed && state->saved < ticket)
        co_await qCoro(&state->progress, &WaitRelay::fired);
}

bool CoalescingFlusher::hasPending() const
{
    return m_state->saved < m_state->requested;
}

void CoalescingFlusher::markSaved()
{
    m_state->saved = m_state->requested;
    Q_EMIT m_state->progress.fired();
}

QCoro::Task<> CoalescingFlusher::run(std::shared_ptr<State> state)
{
    state->running = true;
    while (!state->closed && state->saved < state->requested) {
        co_await QCoro::sleepFor(m_window);
        // The flusher may have gone during the wait, and m_save with it, so `closed` is checked
        // before going on.
        if (state->closed)
            co_return;
        if (state->saved >= state->requested)
            break;
        // With requests 1 to 3 made, target is 3; a request 4 arriving during the save stays above
        // it and gets another round.
        const quint64 target = state->requested;
        co_await m_save();
        if (state->closed)
            co_return;
        // markSaved may have moved `saved` past target during the save; it must not go back.
        state->saved = std::max(state->saved, target);
        Q_EMIT state->progress.fired();
    }
    state->running = false;
}

} // namespace kestro
