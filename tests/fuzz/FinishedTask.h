#pragma once

// Runs the operations of a class that talks to the system through a scripted
// CommandRunner, without an event loop.
#include "FuzzSupport.h"

#include <QCoroTask>

#include <optional>

namespace kestro::fuzz {

namespace detail {
template <typename T> QCoro::Task<> keep(QCoro::Task<T> task, std::optional<T>& result)
{
    result = co_await std::move(task);
}
} // namespace detail

// The result of a task that never waits on anything (every command answered
// by a scripted runner at once). QCoro starts a task eagerly, so such a task
// has finished when it returns; one that has not would need an event loop
// the targets do not run, which is itself a broken expectation.
template <typename T> T finished(QCoro::Task<T> task)
{
    std::optional<T> result;
    detail::keep(std::move(task), result);
    require(result.has_value(), "a scripted operation finished without waiting");
    return std::move(*result);
}

} // namespace kestro::fuzz
