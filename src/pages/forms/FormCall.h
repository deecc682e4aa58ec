#pragma once

#include "http/client/ApiRequestError.h"
#include "shared/BusyScope.h"
#include "shared/DebugLog.h"
#include "shared/ScreenContext.h"

#include <QCoroTask>
#include <QPointer>

#include <exception>
#include <functional>
#include <optional>

namespace kestro {

// An operation that ended before any call, as a task like the others.
template <typename Outcome> QCoro::Task<Outcome> settled(Outcome outcome)
{
    co_return outcome;
}

// One call of an account form through the service the screen was given.
// Nothing when no usable answer came: the API layer has already told the
// user, or the failure is in the debug log. With showBusy the indicator
// covers the whole call and goes with the coroutine, whichever way it ends.
//
// Takes references, and callers pass named objects of their own frame: g++ 12
// destroys a temporary made inside a co_await expression twice.
template <typename Answer> using ServiceSend = std::function<QCoro::Task<Answer>()>;

template <typename Answer>
QCoro::Task<std::optional<Answer>> callService(const QPointer<ScreenContext>& context,
                                               bool showBusy, const ServiceSend<Answer>& send)
{
    std::optional<BusyScope> busy;
    if (showBusy)
        busy.emplace(context.data());
    try {
        co_return co_await send();
    } catch (const ApiRequestError&) {
        co_return std::nullopt;
    } catch (const std::exception& error) {
        debugLog(lcUi(),
                 QStringLiteral("account form call ended unexpectedly: ")
                     + QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
}

} // namespace kestro
