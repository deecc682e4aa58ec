#pragma once

#include "prefs/StoredSetting.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <chrono>
#include <memory>
#include <optional>
#include <variant>

namespace kestro {

class CoalescingFlusher;
class CredentialVault;

// The client's only persistent state: a flat map of integers and texts.
// Reads are synchronous from memory; writes show at once and reach the disk
// (or, for the login token, the credential vault) asynchronously.
//
// On disk: one JSON object, one member per key. A text is a JSON string; an
// integer is {"int": "<decimal>"}, a string because JSON readers keep numbers
// as doubles, which lose 64-bit values above 2^53. A file that cannot be read
// or parsed counts as empty; members of the wrong shape are skipped.
//
// The login token (PrefKeys::pref_api_user_token) never goes to the file: it
// lives in the credential vault, under the key's name. A token that an older
// client left in the file is moved to the vault at load.
class PreferencesStore : public QObject
{
    Q_OBJECT
public:
    // How long the store waits for the credential vault before it treats an
    // operation as failed.
    static constexpr std::chrono::milliseconds kDefaultVaultTimeout { 3000 };
    // A save that failed (a full disk, a refusing vault) is tried again after
    // this wait, doubled after each failure up to the longest.
    static constexpr std::chrono::milliseconds kDefaultRetryDelay { 2000 };
    static constexpr std::chrono::milliseconds kLongestRetryDelay { 60000 };

    // The process-wide store. The first call loads it; later calls return at once.
    static QCoro::Task<PreferencesStore*> open();
    // The process-wide store if open() has completed, else nullptr.
    static PreferencesStore* instance();

    // Makes `store` the process-wide store that open() and instance() give,
    // destroying the previous one; nullptr makes the next open() load the
    // default store again. For tests of code that calls open(), e.g.:
    //   auto vault = std::make_unique<MemoryCredentialVault>();
    //   auto store = std::make_unique<PreferencesStore>(tempDir.filePath(
    //       QStringLiteral("preferences.json")), std::move(vault));
    //   QCoro::waitFor(store->load());
    //   PreferencesStore::installForTesting(std::move(store));
    static void installForTesting(std::unique_ptr<PreferencesStore> store);

    // A store over the given file and vault, for tests and tools. Call load() before use.
    PreferencesStore(QString filePath, std::unique_ptr<CredentialVault> vault,
                     QObject* parent = nullptr);
    // Saves pending and failed changes to the file synchronously; vault
    // operations still pending are dropped (see saveNow()).
    ~PreferencesStore() override;

    QCoro::Task<> load();

    std::optional<qint64> getInt(const QString& key) const;
    std::optional<QString> getString(const QString& key) const;

    // The returned task completes once the value is persisted; callers that do
    // not care may drop it, the write still happens. A failed persistence is
    // logged and stays pending: the value holds in memory, and the save is
    // tried again at the next write of any setting, on a timer while it keeps
    // failing, and at saveNow() or the store's end.
    QCoro::Task<> setInt(const QString& key, qint64 value);
    QCoro::Task<> setString(const QString& key, const QString& value);
    QCoro::Task<> remove(const QString& key);

    // Typed access to a declared setting (Settings.h): the stored value, or
    // the setting's fallback while it is absent.
    std::optional<qint64> get(const IntSetting& setting) const;
    std::optional<QString> get(const TextSetting& setting) const;
    // A flag is stored as 1 or 0. Any other stored integer (never written by
    // this client) is neither yes nor no: it reads as no value at all, so a
    // choice between yes and no marks neither.
    std::optional<bool> get(const FlagSetting& setting) const;
    QCoro::Task<> set(const IntSetting& setting, qint64 value);
    QCoro::Task<> set(const TextSetting& setting, const QString& value);
    QCoro::Task<> set(const FlagSetting& setting, bool value);
    template <typename T> QCoro::Task<> remove(const StoredSetting<T>& setting)
    {
        return remove(QString(setting.key));
    }
    // Calls `slot` after each change of `setting` (see changed()) for as
    // long as `context` lives.
    template <typename T, typename Slot>
    QMetaObject::Connection onChanged(const StoredSetting<T>& setting, const QObject* context,
                                      Slot slot)
    {
        return connect(
            this, &PreferencesStore::changed, context,
            [key = QString(setting.key), slot = std::move(slot)](const QString& changed) {
                if (changed == key)
                    slot();
            });
    }
    // Removes every setting that signing out clears, one after the other, so
    // that whoever is woken afterwards finds them all gone.
    QCoro::Task<> removeSignedInState();

    QString filePath() const;

    // Bounds every wait on the credential vault; tests shorten it.
    void setVaultTimeout(std::chrono::milliseconds timeout);
    // The first wait before a failed save is tried again; tests shorten it.
    void setRetryDelay(std::chrono::milliseconds first);
    // True while a failed save waits for its timer; the timer is off
    // otherwise, so an idle client is not woken.
    bool isRetrying() const;

    // For the end of the process: writes every change not yet saved, now.
    // The file is written at once; the vault is waited for, at most `limit`.
    void saveNow(std::chrono::milliseconds limit);

signals:
    // What a read of `key` gives has changed: a write of another value, the
    // removal of a present one, or the login token handed over late. Emitted
    // at once, before the change reaches the disk; loading emits nothing.
    void changed(const QString& key);

    // The credential vault handed over the login token after load() had
    // stopped waiting for it, and nothing wrote the token meanwhile: it is
    // now the stored token.
    void lateTokenTaken();

private:
    using Value = std::variant<qint64, QString>;

    void readFile();
    void keepUnreadableFileAside(const QString& why);
    bool writeFile() const;
    QCoro::Task<> saveFile();
    void fileSaveEnded(bool saved);
    QCoro::Task<> saveToken();
    bool fileNeedsSave() const;
    void retryFailedTokenSave();
    void retryFailedSaves();
    void scheduleRetry();
    QCoro::Task<> tokenChanged();
    QCoro::Task<> valueChanged(const QString& key, Value value);

    QString m_filePath;
    std::unique_ptr<CredentialVault> m_vault;
    std::chrono::milliseconds m_vaultTimeout = kDefaultVaultTimeout;
    QHash<QString, Value> m_values;
    // The token as the rest of the client sees it.
    std::optional<QString> m_token;
    // Counts the token's writes and removals, so a late read knows whether
    // it is still the newest word on the token.
    quint64 m_tokenWrites = 0;
    // A token still in the file because moving it to the vault failed; kept
    // there so that the next start tries again.
    std::optional<QString> m_tokenInFile;
    // Set when a file that could not be read could not be moved aside either:
    // writing would replace the only copy of the user's settings.
    bool m_fileIsNotOurs = false;
    std::unique_ptr<CoalescingFlusher> m_fileFlusher;
    std::unique_ptr<CoalescingFlusher> m_tokenFlusher;
    // The last save of each failed: what is in memory has not reached the
    // disk or the vault, and the next start would not see it.
    bool m_fileUnsaved = false;
    bool m_tokenUnsaved = false;
    // Runs only while a save has failed.
    QTimer m_retryTimer;
    std::chrono::milliseconds m_firstRetryDelay = kDefaultRetryDelay;
    std::chrono::milliseconds m_nextRetryDelay = kDefaultRetryDelay;
    // Expires first in the destructor; coroutines that resume later check it.
    std::shared_ptr<int> m_alive;
};

} // namespace kestro
