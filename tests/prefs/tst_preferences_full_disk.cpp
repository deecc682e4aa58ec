#include "prefs/MemoryCredentialVault.h"
#include "prefs/PrefKeys.h"
#include "prefs/PreferencesStore.h"
#include "prefs/PrefsTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>

using namespace kestro;
using namespace kestro::test;

// The settings file on a file system that really fills up: a small tmpfs that
// on-small-tmpfs.sh mounts for this test alone.
class PreferencesFullDiskTest : public QObject
{
    Q_OBJECT

private:
    QString m_disk;
    // One vault for every start of a case, as the system keeps it.
    std::shared_ptr<MemoryCredentialVault::Storage> m_vault;

    std::unique_ptr<PreferencesStore> start(const QString& path,
                                            std::chrono::milliseconds retryDelay
                                            = PreferencesStore::kDefaultRetryDelay)
    {
        auto store = std::make_unique<PreferencesStore>(
            path, std::make_unique<MemoryCredentialVault>(m_vault));
        store->setRetryDelay(retryDelay);
        if (!finishes(store->load()))
            qFatal("store did not load");
        return store;
    }

    // Writes until the file system refuses; the file is the space taken.
    bool fill(const QString& path)
    {
        QFile filler(path);
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray block(512, 'f');
        while (filler.write(block) == block.size()) { }
        return filler.size() > 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        m_disk = qEnvironmentVariable("KESTRO_SMALL_DISK");
        if (m_disk.isEmpty())
            QSKIP("needs a small file system of its own: run through on-small-tmpfs.sh as root");
    }

    void init() { m_vault = std::make_shared<MemoryCredentialVault::Storage>(); }

    void fullDiskKeepsTheOldFileUntilSpaceReturns()
    {
        const QString path = m_disk + QStringLiteral("/kestro/preferences.json");
        const QString email = PrefKeys::pref_api_user_email;
        const QString lines = PrefKeys::pref_api_user_lines;
        auto store = start(path);
        QVERIFY(finishes(store->setString(email, QStringLiteral("me@example.com"))));
        QVERIFY(finishes(store->setInt(PrefKeys::pref_setting_language, 3)));
        const QByteArray before = fileBytes(path);
        QVERIFY(before.contains("me@example.com"));

        const QString filler = m_disk + QStringLiteral("/filler");
        QVERIFY(fill(filler));
        const QString change = QStringLiteral("[\"line\"]");
        QVERIFY(finishes(store->setString(lines, change)));
        QCOMPARE(fileBytes(path), before);
        QCOMPARE(QDir(m_disk + QStringLiteral("/kestro")).entryList(QDir::Files | QDir::Hidden),
                 QStringList { QStringLiteral("preferences.json") });
        QCOMPARE(start(path)->getString(email),
                 std::optional<QString>(QStringLiteral("me@example.com")));

        // Space comes back: the next change carries the one that failed.
        QVERIFY(QFile::remove(filler));
        QVERIFY(finishes(store->setInt(PrefKeys::pref_api_host_index, 2)));
        auto restarted = start(path);
        QCOMPARE(restarted->getString(lines), std::optional<QString>(change));
        QCOMPARE(restarted->getInt(PrefKeys::pref_api_host_index), std::optional<qint64>(2));
        QCOMPARE(restarted->getString(email),
                 std::optional<QString>(QStringLiteral("me@example.com")));
    }

    // Signed in while the disk was full, then space comes back: the sign-in
    // reaches the file without another change of a setting, and the next
    // start is signed in.
    void signInOnAFullDiskIsSavedOnceSpaceReturns_data()
    {
        QTest::addColumn<QString>("retry");
        // The start-up refresh renews the token, which lives in the vault.
        QTest::newRow("token renewed") << QStringLiteral("token renewed");
        QTest::newRow("retry timer") << QStringLiteral("retry timer");
        // What the application's end (AppCore) runs.
        QTest::newRow("end of the process") << QStringLiteral("end of the process");
        // What the end of a process without an AppCore does.
        QTest::newRow("store destroyed") << QStringLiteral("store destroyed");
    }

    void signInOnAFullDiskIsSavedOnceSpaceReturns()
    {
        using namespace std::chrono_literals;
        QFETCH(QString, retry);
        const QString folder = m_disk + QLatin1Char('/')
            + QLatin1String(QTest::currentDataTag())
                  .toString()
                  .replace(QLatin1Char(' '), QLatin1Char('-'));
        const QString path = folder + QStringLiteral("/preferences.json");
        const QString email = PrefKeys::pref_api_user_email;
        const QString token = PrefKeys::pref_api_user_token;
        auto store = start(path, retry == QLatin1String("retry timer") ? 100ms : 1h);
        QVERIFY(finishes(store->setInt(PrefKeys::pref_setting_language, 3)));
        const QByteArray before = fileBytes(path);

        const QString filler = m_disk + QStringLiteral("/filler");
        QVERIFY(fill(filler));
        QVERIFY(finishes(store->setString(email, QStringLiteral("me@example.com"))));
        QVERIFY(finishes(store->setString(token, QStringLiteral("tok-1"))));
        QVERIFY(finishes(store->setInt(PrefKeys::pref_api_user_uid, 42)));
        QCOMPARE(fileBytes(path), before);
        QVERIFY(QFile::remove(filler));

        if (retry == QLatin1String("token renewed")) {
            QVERIFY(finishes(store->setString(token, QStringLiteral("tok-2"))));
        } else if (retry == QLatin1String("retry timer")) {
            QTRY_VERIFY(fileBytes(path).contains("me@example.com"));
            QVERIFY(!store->isRetrying());
        } else if (retry == QLatin1String("end of the process")) {
            store->saveNow(1s);
        } else {
            store.reset();
        }
        QVERIFY(fileBytes(path).contains("me@example.com"));
        // Whole, not cut off where the disk was full.
        QCOMPARE(fileObject(path)
                     .value(PrefKeys::pref_api_user_uid)
                     .toObject()
                     .value(QLatin1String("int")),
                 QJsonValue(QStringLiteral("42")));

        store.reset();
        auto next = start(path);
        QCOMPARE(next->getString(email), std::optional<QString>(QStringLiteral("me@example.com")));
        QVERIFY(next->getString(token).has_value());
        QCOMPARE(next->getInt(PrefKeys::pref_setting_language), std::optional<qint64>(3));
    }
};

QTEST_GUILESS_MAIN(PreferencesFullDiskTest)
#include "tst_preferences_full_disk.moc"
