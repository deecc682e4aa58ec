/*
 * Tests the credential vault against a real secret service, first directly and then beneath
 * PreferencesStore, where the token must reach the vault and stay out of the settings file. Two
 * tests need a session bus and the third needs there to be none, so a single run always skips some
 * of them. Vault calls are coroutines, and each is waited for before the next step.
 */
#include "prefs/KeychainCredentialVault.h"
#include "prefs/PrefKeys.h"
#include "prefs/PreferencesStore.h"
#include "prefs/PrefsTestSupport.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace kestro;
using namespace kestro::test;
using namespace std::chrono_literals;

namespace {

// Never the client's own service: a developer's real sign-in must survive the tests.
const QString kService = QStringLiteral("kestro-test");

// Looks only at whether the variable is set and not empty, not at whether a bus answers there.
bool hasSessionBus()
{
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
}

} // namespace

// Runs against the desktop's real secret service; the test runner provides
// one with dbus-run-session and an unlocked gnome-keyring-daemon.
class KeychainCredentialVaultTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Points QStandardPaths at test locations, away from the user's own files.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void roundTripThroughSecretService()
    {
        if (!hasSessionBus())
            QSKIP("no D-Bus session bus");
        KeychainCredentialVault vault(kService);
        // A fresh key for each run, so the first read finds nothing even if an earlier run stopped
        // before its remove.
        const QString key
            = QStringLiteral("probe-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        // The non-ASCII character shows whether the text encoding survives the trip.
        const QString secret = QStringLiteral("s3cr3t-密-") + key;

        QCOMPARE(QCoro::waitFor(vault.read(key)), std::nullopt);
        QVERIFY(QCoro::waitFor(vault.write(key, secret)));
        QCOMPARE(QCoro::waitFor(vault.read(key)), std::optional<QString>(secret));
        // Writing to an existing key replaces its value.
        QVERIFY(QCoro::waitFor(vault.write(key, QStringLiteral("second"))));
        QCOMPARE(QCoro::waitFor(vault.read(key)), std::optional<QString>(QStringLiteral("second")));
        QVERIFY(QCoro::waitFor(vault.remove(key)));
        QCOMPARE(QCoro::waitFor(vault.read(key)), std::nullopt);
        QVERIFY(QCoro::waitFor(vault.remove(key))); // nothing left to remove still succeeds
    }

    void storeKeepsTokenInSecretService()
    {
        if (!hasSessionBus())
            QSKIP("no D-Bus session bus");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        const QString token
            = QStringLiteral("tok-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Each call acts as a new start of the client: same file, same service, but nothing kept
        // in memory. The load has to finish before values are read.
        const auto open = [&] {
            auto store = std::make_unique<PreferencesStore>(
                path, std::make_unique<KeychainCredentialVault>(kService));
            QCoro::waitFor(store->load());
            return store;
        };

        auto store = open();
        QVERIFY(finishes(store->setString(PrefKeys::pref_api_user_email, QStringLiteral("k@x"))));
        QVERIFY(finishes(store->setString(PrefKeys::pref_api_user_token, token)));
        QVERIFY(finishes(store->setInt(PrefKeys::pref_api_user_uid, 7)));
        // The token is ASCII, so it would show up in the file as these very bytes if stored there
        // as plain text.
        QVERIFY(!fileBytes(path).contains(token.toUtf8()));

        // The new store is built and loaded before the assignment destroys the old one, so the old
        // store's writes must already have arrived.
        store = open();
        QCOMPARE(store->getString(PrefKeys::pref_api_user_token), std::optional<QString>(token));
        QVERIFY(finishes(store->remove(PrefKeys::pref_api_user_token)));
        // Asks the service directly, since the store could report the token gone after dropping
        // only its own copy. Removing it also leaves the fixed key free for the next run.
        KeychainCredentialVault vault(kService);
        QCOMPARE(QCoro::waitFor(vault.read(PrefKeys::pref_api_user_token)), std::nullopt);
    }

    void withoutSessionBusFailsFast()
    {
        if (hasSessionBus())
            QSKIP("a D-Bus session bus is present");
        // The second argument caps how long a call may wait.
        KeychainCredentialVault vault(kService, 2s);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(QCoro::waitFor(vault.read(QStringLiteral("k"))), std::nullopt);
        QVERIFY(!QCoro::waitFor(vault.write(QStringLiteral("k"), QStringLiteral("v"))));
        // Two calls of at most 2 s each make 4 s, which leaves half a second of slack.
        QVERIFY(clock.elapsed() < 4500);
    }
};

QTEST_GUILESS_MAIN(KeychainCredentialVaultTest)
#include "tst_keychain_credential_vault.moc"
