#pragma once

#include "prefs/MemoryCredentialVault.h"
#include "prefs/PrefKeys.h"
#include "prefs/PreferencesSource.h"
#include "prefs/PreferencesStore.h"

#include <QCoroTask>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace kestro::test {

// Installs a fresh process-wide preferences store over a temporary file and
// an in-memory vault, so a test starts from a clean installation.
class TestPreferences
{
public:
    TestPreferences()
    {
        QStandardPaths::setTestModeEnabled(true);
        reset();
    }
    ~TestPreferences() { PreferencesStore::installForTesting(nullptr); }

    // A fresh installation: an empty settings file, the same vault.
    PreferencesStore& reset()
    {
        ++m_generation;
        return restart();
    }

    // The client's next start: the same settings file and vault, read anew.
    PreferencesStore& restart()
    {
        // The running store goes first, saving what it still holds, as the
        // client's end does before its next start.
        PreferencesStore::installForTesting(nullptr);
        auto store = std::make_unique<PreferencesStore>(
            m_dir.filePath(QStringLiteral("preferences-%1.json").arg(m_generation)),
            std::make_unique<MemoryCredentialVault>(m_vault));
        QCoro::waitFor(store->load());
        PreferencesStore* raw = store.get();
        PreferencesStore::installForTesting(std::move(store));
        return *raw;
    }

    PreferencesStore& store() { return *PreferencesStore::instance(); }

    // The store to hand to what takes one through its constructor: the one
    // this fixture installed last (after a restart, the new one), loaded.
    PreferencesSource source()
    {
        return [this] { return loaded(&store()); };
    }

    // What the credential vault itself holds under `key`, read without the
    // store or the event loop: what a process ending now leaves behind.
    std::optional<QString> vaultEntry(const QString& key) const
    {
        const auto found = m_vault->entries.constFind(key);
        return found == m_vault->entries.cend() ? std::nullopt : std::optional(*found);
    }

    // Stores what a sign-in leaves behind (e-mail, token, uid), without the
    // service.
    void signIn()
    {
        PreferencesStore& s = store();
        QCoro::waitFor(s.setString(PrefKeys::pref_api_user_email, QStringLiteral("a@b.c")));
        QCoro::waitFor(s.setString(PrefKeys::pref_api_user_token, QStringLiteral("t")));
        QCoro::waitFor(s.setInt(PrefKeys::pref_api_user_uid, 42));
    }

private:
    static QCoro::Task<PreferencesStore*> loaded(PreferencesStore* store) { co_return store; }

    QTemporaryDir m_dir;
    std::shared_ptr<MemoryCredentialVault::Storage> m_vault
        = std::make_shared<MemoryCredentialVault::Storage>();
    int m_generation = 0;
};

} // namespace kestro::test
