#include "prefs/MemoryCredentialVault.h"
#include "prefs/PrefKeys.h"
#include "prefs/PreferencesStore.h"
#include "prefs/PrefsTestSupport.h"

#include <QDir>
#include <QFile>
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

    std::unique_ptr<PreferencesStore> start(const QString& path)
    {
        auto store = std::make_unique<PreferencesStore>(
            path,
            std::make_unique<MemoryCredentialVault>(
                std::make_shared<MemoryCredentialVault::Storage>()));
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
};

QTEST_GUILESS_MAIN(PreferencesFullDiskTest)
#include "tst_preferences_full_disk.moc"
