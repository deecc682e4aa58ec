#pragma once

#include "prefs/AsyncWait.h"

#include <QByteArray>
#include <QCoroTask>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <optional>

namespace kestro::test {

inline QCoro::Task<bool> completion(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return true;
}

// Runs the event loop until the task completes or `limit` passes; false on
// timeout, so that a hang fails the test instead of stalling it.
inline bool finishes(QCoro::Task<> task, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    return QCoro::waitFor(withTimeout(completion(std::move(task)), limit)).has_value();
}

inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline QJsonObject fileObject(const QString& path)
{
    return QJsonDocument::fromJson(fileBytes(path)).object();
}

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

} // namespace kestro::test
