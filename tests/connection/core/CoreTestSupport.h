#pragma once

#include "connection/core/PrivilegePrompt.h"
#include "platform/CommandRunner.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QList>
#include <QMetaType>
#include <QString>

#include <chrono>
#include <exception>

namespace kestro::test {

// What a task threw, or empty when it completed. QCoro::waitFor never returns
// from a task that throws, so every task that may throw is awaited through this.
inline QCoro::Task<QString> failureOf(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        co_return QString::fromUtf8(error.what());
    }
    co_return QString();
}

inline CommandResult exited(int code, const char* output = "", const char* error = "")
{
    return { true, code, QByteArray(output), QByteArray(error) };
}

// Answers from a list the test sets; can hold each answer back for a while,
// as a user reading the alert would.
class ScriptedPrompt final : public PrivilegePrompt
{
public:
    QList<bool> answers;
    int asked = 0;
    std::chrono::milliseconds thinkingTime { 0 };

    QCoro::Task<bool> askRetry() override
    {
        ++asked;
        if (thinkingTime.count() > 0)
            co_await QCoro::sleepFor(thinkingTime);
        co_return answers.isEmpty() ? false : answers.takeFirst();
    }
};

} // namespace kestro::test

Q_DECLARE_METATYPE(kestro::CommandResult)
