#pragma once

#include "prefs/AsyncWait.h"

#include <QByteArray>
#include <QCoroTask>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <csignal>
#include <optional>

#include <sys/resource.h>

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

// While it lives, a write that would make a file larger than `bytes` fails
// with EFBIG, as on a disk that fills up halfway through a save; the limit
// is put back when it goes.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        m_set = getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        rlimit tight = m_old;
        tight.rlim_cur = bytes;
        m_set = m_set && setrlimit(RLIMIT_FSIZE, &tight) == 0;
    }
    ~FileSizeLimit()
    {
        if (m_set)
            setrlimit(RLIMIT_FSIZE, &m_old);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool isSet() const { return m_set; }

private:
    rlimit m_old {};
    bool m_set = false;
};

} // namespace kestro::test
