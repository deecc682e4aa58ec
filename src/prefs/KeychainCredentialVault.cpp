/*
 * Stores, reads and removes secrets through QtKeychain jobs, one new job per operation. Each
 * operation sets up its job and passes it to runJob, which starts it and bounds the wait; the
 * answer is then taken from the job's error code. After a wait that ended in time the operation
 * disposes of the job itself, while after a timeout the job is left to dispose of itself. Failures
 * and timeouts are logged with the key, without the secret's value.
 */
#include "prefs/KeychainCredentialVault.h"

#include "shared/DebugLog.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

namespace kestro {

namespace {

// Starts the job and waits for it at most `timeout`. Returns false on timeout;
// the job then deletes itself whenever it finishes, if ever. Nothing here
// touches the vault after the wait: it may be gone by then.
QCoro::Task<bool> runJob(QKeychain::Job* job, std::chrono::milliseconds timeout)
{
    // The callers read the error and the data after the job has finished, so it must not delete
    // itself then. In return, a caller that gets true has to call deleteLater.
    job->setAutoDelete(false);
    // The wait is set up before start(), so that the finished signal cannot come before someone
    // listens for it.
    auto finished = qCoro(job, &QKeychain::Job::finished, timeout);
    job->start();
    const auto result = co_await std::move(finished);
    if (!result) {
        // The job is not cancelled, so a write or removal reported as failed here may still take
        // effect later.
        QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
        co_return false;
    }
    co_return true;
}

QString describe(const QKeychain::Job& job)
{
    return QString::number(static_cast<int>(job.error())) + QLatin1String(" (") + job.errorString()
        + QLatin1Char(')');
}

} // namespace

KeychainCredentialVault::KeychainCredentialVault(QString service, std::chrono::milliseconds timeout)
    : m_service(std::move(service))
    , m_timeout(timeout)
{
}

QCoro::Task<std::optional<QString>> KeychainCredentialVault::read(QString key)
{
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    if (!co_await runJob(job, m_timeout)) {
        debugLog(lcPrefs(),
                 QLatin1String("credential storage: reading ") + key + QLatin1String(" timed out"));
        co_return std::nullopt;
    }
    // A missing entry is an ordinary answer and gives nullopt without a log line; other errors
    // give nullopt too, but are logged.
    std::optional<QString> value;
    if (job->error() == QKeychain::NoError)
        value = job->textData();
    else if (job->error() != QKeychain::EntryNotFound)
        debugLog(lcPrefs(),
                 QLatin1String("credential storage: reading ") + key + QLatin1String(" failed: ")
                     + describe(*job));
    job->deleteLater();
    co_return value;
}

QCoro::Task<bool> KeychainCredentialVault::write(QString key, QString value)
{
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(value);
    if (!co_await runJob(job, m_timeout)) {
        debugLog(lcPrefs(),
                 QLatin1String("credential storage: writing ") + key + QLatin1String(" timed out"));
        co_return false;
    }
    const bool ok = job->error() == QKeychain::NoError;
    if (!ok)
        debugLog(lcPrefs(),
                 QLatin1String("credential storage: writing ") + key + QLatin1String(" failed: ")
                     + describe(*job));
    job->deleteLater();
    co_return ok;
}

QCoro::Task<bool> KeychainCredentialVault::remove(QString key)
{
    auto* job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    if (!co_await runJob(job, m_timeout)) {
        debugLog(lcPrefs(),
                 QLatin1String("credential storage: removing ") + key
                     + QLatin1String(" timed out"));
        co_return false;
    }
    // An entry that was not there counts as removed, since the key holds no secret either way.
    const bool ok = job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
    if (!ok)
        debugLog(lcPrefs(),
                 QLatin1String("credential storage: removing ") + key + QLatin1String(" failed: ")
                     + describe(*job));
    job->deleteLater();
    co_return ok;
}

} // namespace kestro
