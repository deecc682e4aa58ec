#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

namespace kestro {

// A signal to co_await on. Kept in shared state so that whoever fires it
// does not have to outlive the waiters, nor the waiters the firer.
class WaitRelay : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void fired();
};

namespace detail {

template <typename T> struct BoundedWaitState
{
    std::optional<T> result;
    bool finished = false;
    WaitRelay relay;
};

// Runs on after the bounded wait gave up; only touches the shared state.
template <typename T>
QCoro::Task<> finishInto(QCoro::Task<T> task, std::shared_ptr<BoundedWaitState<T>> state)
{
    T value = co_await task;
    state->result = std::move(value);
    state->finished = true;
    Q_EMIT state->relay.fired();
}

} // namespace detail

// The task's result, or nullopt when it has not finished within `limit`.
// The task is not cancelled: it keeps running and its late result is dropped.
template <typename T>
QCoro::Task<std::optional<T>> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit)
{
    auto state = std::make_shared<detail::BoundedWaitState<T>>();
    detail::finishInto(std::move(task), state);
    if (!state->finished)
        co_await qCoro(&state->relay, &WaitRelay::fired, limit);
    co_return state->result;
}

} // namespace kestro
