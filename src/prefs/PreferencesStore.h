#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QCoroTask>

#include <memory>
#include <optional>

namespace kestro {

class CredentialVault;

// The client's only persistent state: a flat map of integers and texts.
// Reads are synchronous from memory; writes show at once and reach the disk
// (or, for the login token, the credential vault) asynchronously.
class PreferencesStore : public QObject
{
    Q_OBJECT
public:
    // The process-wide store. The first call loads it; later calls return at once.
    static QCoro::Task<PreferencesStore*> open();
    // The process-wide store if open() has completed, else nullptr.
    static PreferencesStore* instance();

    // A store over the given file and vault, for tests and tools. Call load() before use.
    PreferencesStore(QString filePath, std::unique_ptr<CredentialVault> vault,
                     QObject* parent = nullptr);
    ~PreferencesStore() override;

    QCoro::Task<> load();

    std::optional<qint64> getInt(const QString& key) const;
    std::optional<QString> getString(const QString& key) const;

    // The returned task completes once the value is persisted; callers that do
    // not care may drop it, the write still happens.
    QCoro::Task<> setInt(const QString& key, qint64 value);
    QCoro::Task<> setString(const QString& key, const QString& value);
    QCoro::Task<> remove(const QString& key);

    QString filePath() const;
};

} // namespace kestro
