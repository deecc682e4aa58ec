#include "prefs/InterfaceMode.h"
#include "prefs/MemoryCredentialVault.h"
#include "prefs/PrefKeys.h"
#include "prefs/PreferencesFile.h"
#include "prefs/PreferencesStore.h"
#include "prefs/PrefsTestSupport.h"
#include "prefs/Settings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace kestro;
using namespace kestro::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using Behaviour = MemoryCredentialVault::Behaviour;
using Storage = MemoryCredentialVault::Storage;

// Both types serve as columns of test data tables, which hold their values by Qt meta type.
Q_DECLARE_METATYPE(Behaviour)
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

// The key whose value the tests expect in the vault and not in the file. Held as a QString so that
// it can be compared, searched for and used as a vault entry name without conversion.
const QString kToken = PrefKeys::pref_api_user_token;

// A vault-bound short enough for tests, long enough for a loaded machine.
constexpr auto kShortVaultTimeout = 300ms;

// A coroutine that waits for nothing, so its task is already complete when returned. It gives a
// test something to finish in the rows where no write takes place.
QCoro::Task<> completed()
{
    co_return;
}

} // namespace

// Qt Test runs each private slot as a test, except init() and initTestCase(), which prepare, and
// the slots ending in _data, which fill the rows for the test of the same name.
class PreferencesStoreTest : public QObject
{
    Q_OBJECT

private:
    // Held by pointer so that init() can replace it; dropping the old object deletes the previous
    // test's folder with everything in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    // Shared with every vault that start() makes. It outlives those vaults, as a real keyring
    // outlives a run of the client, and its entries and its read and write counts can be inspected
    // after a store is gone.
    std::shared_ptr<Storage> m_vaultStorage;

    // A store over the test's file and vault storage, loaded. Each call plays
    // one start of the client.
    std::unique_ptr<PreferencesStore> start(Behaviour behaviour = Behaviour::Working)
    {
        // The vault object is new on each call while its storage is not: tokens carry over to the
        // next start, but the behaviour does not and has to be given again.
        auto vault = std::make_unique<MemoryCredentialVault>(m_vaultStorage);
        vault->setBehaviour(behaviour);
        auto store = std::make_unique<PreferencesStore>(m_path, std::move(vault));
        // Set before load(), because the load itself may have to wait for the vault.
        store->setVaultTimeout(kShortVaultTimeout);
        // QVERIFY leaves a function with a bare return, which a function returning a store cannot
        // use, so a load that does not finish ends the whole run here.
        if (!finishes(store->load()))
            qFatal("store did not load");
        return store;
    }

    // False, with the mode put back, when this user writes there anyway (root).
    bool makeFolderReadOnly()
    {
        // On true the folder stays read-only and the old mode is not handed back. A caller must
        // read the permissions before calling and put them back itself, also so that the temporary
        // folder can be cleaned up.
        const QFile::Permissions old = QFile::permissions(m_dir->path());
        QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::ExeOwner);
        // The permission bits alone prove nothing for a user they do not bind, so a real file is
        // created. Failing to open it is the wanted outcome; succeeding means the fault cannot be
        // staged and the caller has to skip.
        QFile probe(m_dir->filePath(QStringLiteral("probe")));
        if (!probe.open(QIODevice::WriteOnly))
            return true;
        probe.remove();
        QFile::setPermissions(m_dir->path(), old);
        return false;
    }

    // What the store moved out of its way, files and folders alike.
    QStringList keptAside() const
    {
        return QDir(m_dir->path())
            .entryList({ QStringLiteral("preferences.json.unreadable-*") },
                       QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private Q_SLOTS:
    // Points QStandardPaths at separate test locations. The tests near the end write and delete
    // the default preferences file, and without this they would do so in the real configuration of
    // whoever runs them.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Runs before every test and every data row, so no row sees the file or the token that an
    // earlier one left.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_path = m_dir->filePath(QStringLiteral("preferences.json"));
        m_vaultStorage = std::make_shared<Storage>();
    }

    void valuesSurviveRestart_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        const QString uid = PrefKeys::pref_api_user_uid;
        const QString lines = PrefKeys::pref_api_user_lines;
        QTest::newRow("zero") << uid << QVariant(qint64(0));
        QTest::newRow("negative") << uid << QVariant(qint64(-42));
        // A double holds each integer up to 2^53 = 9007199254740992, but the next one,
        // 9007199254740993, would come back as 9007199254740992. The rows from here on fail if a
        // value passes through a double anywhere.
        QTest::newRow("2^53+1, beyond a double") << uid << QVariant((qint64(1) << 53) + 1);
        QTest::newRow("2^62") << uid << QVariant(qint64(1) << 62);
        QTest::newRow("int64 max") << uid << QVariant(std::numeric_limits<qint64>::max());
        QTest::newRow("int64 min") << uid << QVariant(std::numeric_limits<qint64>::min());
        // An empty text is a value of its own: it must come back as an empty string and not as
        // absent.
        QTest::newRow("empty text") << QString(PrefKeys::pref_device_id) << QVariant(QString());
        QTest::newRow("non-Latin text") << QString(PrefKeys::pref_api_user_selected_line_name)
                                        << QVariant(QStringLiteral("香港 01 — Ωmega 🚀"));
        QTest::newRow("JSON text with escapes")
            << lines
            << QVariant(QStringLiteral("[{\"lid\":\"a\\\"b\",\"note\":null,\"x\":\"l1\\nl2\"}]"));
    }

    void valuesSurviveRestart()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        // The type inside the QVariant picks the setter and the getter, so a row needs no column
        // for it. The integer rows are all built from qint64, which is LongLong.
        const bool isInt = value.typeId() == QMetaType::LongLong;
        {
            // The braces destroy this store before the second one is loaded, so the value can
            // reach the reader through the file alone.
            auto store = start();
            QCoro::Task<> saved = isInt ? store->setInt(key, value.toLongLong())
                                        : store->setString(key, value.toString());
            QVERIFY(finishes(std::move(saved)));
        }
        auto store = start();
        if (isInt) {
            QCOMPARE(store->getInt(key), std::optional<qint64>(value.toLongLong()));
            // Kept as decimal digits: a generic JSON reader must not round it.
            QCOMPARE(
                fileObject(m_path).value(key).toObject().value(QLatin1String("int")).toString(),
                QString::number(value.toLongLong()));
        } else {
            QCOMPARE(store->getString(key), std::optional<QString>(value.toString()));
        }
    }

    // The table the store, the file and signing out are built from: one
    // declaration per key, every key a "pref_" name, and one secret only,
    // the login token: the store keeps a single secret and would mix up two.
    void declarationsFormOneConsistentTable()
    {
        QStringList keys;
        QStringList secrets;
        for (const SettingInfo& setting : Settings::all()) {
            const QString key = setting.key;
            QVERIFY2(key.startsWith(u"pref_"), qPrintable(key));
            QVERIFY2(!keys.contains(key), qPrintable(key + u" is declared twice"_s));
            // Compares addresses, not contents: find() has to return the table's own entry. With
            // two declarations of one key, at least one of them would fail here.
            QCOMPARE(Settings::find(key), &setting);
            keys << key;
            if (setting.secret)
                secrets << key;
        }
        QCOMPARE(secrets, QStringList { kToken });
        QCOMPARE(Settings::find(u"pref_not_in_the_table"_s), nullptr);
    }

    // Every declared setting: written, read back, read after a restart, and
    // kept or removed by signing out as its declaration says. The secret one
    // never reaches the file.
    void everyDeclaredSettingThroughARunAndASignOut()
    {
        // A flag is written and read as the integer 1.
        const auto valueFor = [](const SettingInfo& setting) {
            // The kinds use two storage forms: Int and Flag take integers, Text takes a string. A
            // flag gets 1 because 7 would be neither yes nor no.
            switch (setting.kind) {
            case SettingKind::Int:
                return QVariant(qint64(7));
            case SettingKind::Flag:
                return QVariant(qint64(1));
            case SettingKind::Text:
                break;
            }
            // The text contains the key, for example "v-pref_device_id", so a value stored under
            // the wrong text key shows up as a mismatch.
            return QVariant(QStringLiteral("v-") + setting.key);
        };
        // Turns an absent setting into an invalid QVariant. The sign-out check below relies on
        // that to tell a removed setting from one that holds an empty or zero value.
        const auto read = [](PreferencesStore& store, const SettingInfo& setting) {
            return storedAsInt(setting.kind)
                ? (store.getInt(setting.key) ? QVariant(*store.getInt(setting.key)) : QVariant())
                : (store.getString(setting.key) ? QVariant(*store.getString(setting.key))
                                                : QVariant());
        };
        {
            auto store = start();
            for (const SettingInfo& setting : Settings::all()) {
                const QVariant value = valueFor(setting);
                QCoro::Task<> saved = storedAsInt(setting.kind)
                    ? store->setInt(setting.key, value.toLongLong())
                    : store->setString(setting.key, value.toString());
                // Checked before the task is finished: the new value has to be readable as soon as
                // the setter returns.
                QCOMPARE(read(*store, setting), value);
                QVERIFY(finishes(std::move(saved)));
            }
        }
        auto store = start();
        const QJsonObject file = fileObject(m_path);
        for (const SettingInfo& setting : Settings::all()) {
            QVERIFY2(read(*store, setting) == valueFor(setting), setting.key.data());
            // Works in both directions: each ordinary setting must be a member of the file, and
            // the secret one must not be, although the line before has just read it from the
            // store.
            QCOMPARE(file.contains(setting.key), !setting.secret);
        }
        QVERIFY(finishes(store->removeSignedInState()));
        // The right side runs first, so the new store loads while the old one still exists. This
        // works because the removal's task has finished and the old store has nothing left to
        // save.
        store = start();
        QStringList cleared;
        QStringList declaredCleared;
        for (const SettingInfo& setting : Settings::all()) {
            if (setting.clearedAtSignOut)
                declaredCleared << setting.key;
            if (!read(*store, setting).isValid())
                cleared << setting.key;
            else
                QCOMPARE(read(*store, setting), valueFor(setting));
        }
        // Both lists are filled in table order, so equal lists mean that exactly the declared
        // settings went. The settings that stayed were compared with their original values in the
        // loop.
        QCOMPARE(cleared, declaredCleared);
        // The signed-in user's keys and nothing else, e-mail first.
        QCOMPARE(cleared.join(u' '),
                 QStringLiteral("pref_api_user_email pref_api_user_token pref_api_user_uid "
                                "pref_api_user_expired_at pref_api_user_info "
                                "pref_api_user_devices"));
    }

    // A yes or no is stored as the integer 1 or 0, as files written before
    // flags had a type of their own hold it; any other integer is neither.
    void flagsReadAndWriteTheStoredInteger_data()
    {
        QTest::addColumn<QByteArray>("file"); // the stored member; empty: absent
        QTest::addColumn<std::optional<bool>>("read");
        QTest::newRow("absent: the fallback") << QByteArray() << std::optional<bool>(false);
        QTest::newRow("1") << QByteArray(R"({"int": "1"})") << std::optional<bool>(true);
        QTest::newRow("0") << QByteArray(R"({"int": "0"})") << std::optional<bool>(false);
        QTest::newRow("1 written by hand") << QByteArray("1") << std::optional<bool>(true);
        // An integer that is present but neither 0 nor 1 reads as an empty optional, not as the
        // fallback false. A caller can thus tell a strange stored value from a missing one.
        QTest::newRow("7") << QByteArray(R"({"int": "7"})") << std::optional<bool>();
        QTest::newRow("-1") << QByteArray(R"({"int": "-1"})") << std::optional<bool>();
        // Here the member has no accepted shape, so it counts as absent and the fallback false is
        // read, unlike the 7 and -1 rows, whose integers are accepted as such.
        QTest::newRow("true is no integer") << QByteArray("true") << std::optional<bool>(false);
    }
    void flagsReadAndWriteTheStoredInteger()
    {
        QFETCH(QByteArray, file);
        QFETCH(std::optional<bool>, read);
        const QString key = Settings::blockAds.key;
        if (!file.isEmpty())
            QVERIFY(writeBytes(m_path, "{\"" + key.toLatin1() + "\": " + file + "}"));
        auto store = start();
        QCOMPARE(store->get(Settings::blockAds), read);

        // Each value is checked in three places: in memory, in the file as decimal text, and in a
        // second store. This also shows that a flag can be written over whatever odd content the
        // row began with.
        for (const bool value : { false, true }) {
            QVERIFY(finishes(store->set(Settings::blockAds, value)));
            QCOMPARE(store->get(Settings::blockAds), std::optional<bool>(value));
            QCOMPARE(fileObject(m_path).value(key).toObject().value(u"int"_s).toString(),
                     value ? u"1"_s : u"0"_s);
            // A short-lived second store reads the file while the first is still open. The first
            // has no pending change at this point, so the two do not compete for the file.
            QCOMPARE(start()->get(Settings::blockAds), std::optional<bool>(value));
        }
    }

    // Followers learn of every change a read would show, and of nothing else.
    void changesAreAnnounced_data()
    {
        QTest::addColumn<QString>("before"); // what is stored: "" none
        // A small command: "remove", "set 5" for an integer write to a text key, or "set "
        // followed by the text to store.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("announced");
        QTest::newRow("a new value") << QString() << u"set a"_s << true;
        QTest::newRow("another value") << u"a"_s << u"set b"_s << true;
        QTest::newRow("the same value") << u"a"_s << u"set a"_s << false;
        QTest::newRow("a removal") << u"a"_s << u"remove"_s << true;
        QTest::newRow("a removal of nothing") << QString() << u"remove"_s << false;
        QTest::newRow("a write of the wrong type") << u"a"_s << u"set 5"_s << false;
    }
    void changesAreAnnounced()
    {
        QFETCH(QString, before);
        QFETCH(QString, change);
        QFETCH(bool, announced);
        // An ordinary key and the secret one, which lives elsewhere.
        for (const QString& key : { QString(PrefKeys::pref_api_user_email), kToken }) {
            auto store = start();
            if (!before.isEmpty())
                QVERIFY(finishes(store->setString(key, before)));
            // Created after the starting value is stored, so the announcement of that first write
            // is not counted.
            QSignalSpy changes(store.get(), &PreferencesStore::changed);
            QCoro::Task<> done = change == u"remove"_s ? store->remove(key)
                : change == u"set 5"_s                 ? store->setInt(key, 5)
                                                       : store->setString(key, change.mid(4));
            // At once, before the disk has it.
            QCOMPARE(changes.count(), announced ? 1 : 0);
            if (announced)
                QCOMPARE(changes.first().first().toString(), key);
            QVERIFY(finishes(std::move(done)));
            // Counted again once the save is done: the change was told when it was made, and
            // reaching the disk must not tell it a second time.
            QCOMPARE(changes.count(), announced ? 1 : 0);
            // Clears the e-mail and the token, so the round for the second key starts from an
            // empty state as well.
            QVERIFY(finishes(store->removeSignedInState()));
        }
    }

    void followersHearTheirSettingOnly()
    {
        QVERIFY(writeBytes(m_path, R"({"pref_setting_block_ads": {"int": "1"}})"));
        // Built by hand because start() returns a store that is already loaded, and the follower
        // has to be connected before the load to show that loading stays silent.
        auto vault = std::make_unique<MemoryCredentialVault>(m_vaultStorage);
        PreferencesStore store(m_path, std::move(vault));
        int heard = 0;
        // The context object of the connection. Deleting it further down must end the calls, which
        // keeps a follower from being called after it is gone.
        auto follower = std::make_unique<QObject>();
        store.onChanged(Settings::blockAds, follower.get(), [&heard] { ++heard; });
        QVERIFY(finishes(store.load()));
        QCOMPARE(heard, 0); // loading is no change

        QVERIFY(finishes(store.set(Settings::interfaceMode, 0)));
        QCOMPARE(heard, 0);
        QVERIFY(finishes(store.set(Settings::blockAds, false)));
        QCOMPARE(heard, 1);
        // The fallback is false too, so get() gives the same answer before and after. The removal
        // still counts as a change, because the stored integer goes from 0 to absent.
        QVERIFY(finishes(store.remove(Settings::blockAds)));
        QCOMPARE(heard, 2);
        follower.reset();
        QVERIFY(finishes(store.set(Settings::blockAds, true)));
        QCOMPARE(heard, 2);
    }

    void typedAccessGivesTheDeclaredFallback()
    {
        auto store = start();
        QCOMPARE(store->get(Settings::interfaceMode), std::optional<qint64>(1));
        QCOMPARE(store->get(Settings::blockAds), std::optional<bool>(false));
        QCOMPARE(store->get(Settings::connectionMode),
                 std::optional<QString>(QStringLiteral("auto")));
        // This setting declares no fallback, so absence shows as an empty optional instead of an
        // invented value.
        QCOMPARE(store->get(Settings::email), std::nullopt);
        // The store keeps the 5 as written and does not limit it to known modes. Giving it a
        // meaning is left to interfaceModeFrom(), tested just below.
        QVERIFY(finishes(store->set(Settings::interfaceMode, 5)));
        QCOMPARE(store->get(Settings::interfaceMode), std::optional<qint64>(5));
        // Only 0 is the adapter; anything else, absent included, is the proxy.
        QCOMPARE(interfaceModeFrom(5), InterfaceMode::SystemProxy);
        QCOMPARE(interfaceModeFrom(std::nullopt), InterfaceMode::SystemProxy);
        QCOMPARE(interfaceModeFrom(0), InterfaceMode::AdapterTunnel);
    }

    void writesShowAtOnceAndTasksWaitForTheDisk()
    {
        auto store = start();
        const QString mode = PrefKeys::pref_api_user_connection_mode;
        const QString index = PrefKeys::pref_api_host_index;

        QCoro::Task<> first = store->setString(mode, QStringLiteral("global"));
        QCoro::Task<> second = store->setInt(index, 2);
        // Visible to the next line of code, before any event loop turn.
        QCOMPARE(store->getString(mode), std::optional<QString>(QStringLiteral("global")));
        QCOMPARE(store->getInt(index), std::optional<qint64>(2));
        // Saving has not begun: both changes exist in memory alone until the tasks are given time
        // to run.
        QVERIFY(!QFile::exists(m_path));

        QVERIFY(finishes(std::move(first)));
        QCOMPARE(fileObject(m_path).value(mode).toString(), QStringLiteral("global"));
        QVERIFY(finishes(std::move(second)));
        QCOMPARE(fileObject(m_path).value(index).toObject().value(QLatin1String("int")).toString(),
                 QStringLiteral("2"));

        // Dropped tasks still persist, and the last of a burst wins.
        (void)store->setString(mode, QStringLiteral("auto"));
        (void)store->setString(mode, QStringLiteral("global"));
        // Finishing the last task is enough for the whole burst. The file holds "global" before it
        // and the middle write sets "global" again, so finding "auto" afterwards shows that
        // neither the old content nor the middle write won.
        QCoro::Task<> last = store->setString(mode, QStringLiteral("auto"));
        QVERIFY(finishes(std::move(last)));
        QCOMPARE(fileObject(m_path).value(mode).toString(), QStringLiteral("auto"));
    }

    void removeMakesKeyAbsent()
    {
        auto store = start();
        const QString email = PrefKeys::pref_api_user_email;
        const QString lid = PrefKeys::pref_api_user_selected_line_lid;
        QVERIFY(finishes(store->setString(email, QStringLiteral("a@b.c"))));
        QVERIFY(finishes(store->setString(lid, QStringLiteral("L7"))));

        QCoro::Task<> removed = store->remove(email);
        QCOMPARE(store->getString(email), std::nullopt);
        QVERIFY(finishes(std::move(removed)));
        // Removing a missing key must still give a task that completes, or a caller waiting for it
        // would hang.
        QVERIFY(finishes(store->remove(email))); // absent already

        store = start();
        QCOMPARE(store->getString(email), std::nullopt);
        QCOMPARE(store->getString(lid), std::optional<QString>(QStringLiteral("L7")));
    }

    void valueOfOtherTypeIsNeverRead()
    {
        auto store = start();
        const QString language = PrefKeys::pref_setting_language;
        const QString deviceId = PrefKeys::pref_device_id;
        const QString unknown = QStringLiteral("pref_not_in_the_table");

        // The declared type decides which write counts. The language is an integer, so 3 stays and
        // the later text "3" is ignored; the device id is a text, so "dev" stays and the later 5
        // is ignored.
        QVERIFY(finishes(store->setInt(language, 3)));
        QVERIFY(finishes(store->setString(language, QStringLiteral("3"))));
        QVERIFY(finishes(store->setString(deviceId, QStringLiteral("dev"))));
        QVERIFY(finishes(store->setInt(deviceId, 5)));
        // The type rule covers the key kept in the vault as well: an integer is no token, so
        // nothing is stored for it.
        QVERIFY(finishes(store->setInt(kToken, 5)));
        // A key that is not in the table has no declared type to break, so its integer is kept and
        // also survives the restart. Reading it as text still gives nothing.
        QVERIFY(finishes(store->setInt(unknown, 9)));

        const auto check = [&](const PreferencesStore& s) {
            QCOMPARE(s.getInt(language), std::optional<qint64>(3));
            QCOMPARE(s.getString(language), std::nullopt);
            QCOMPARE(s.getString(deviceId), std::optional<QString>(QStringLiteral("dev")));
            QCOMPARE(s.getInt(deviceId), std::nullopt);
            QCOMPARE(s.getInt(kToken), std::nullopt);
            QCOMPARE(s.getString(kToken), std::nullopt);
            QCOMPARE(s.getInt(unknown), std::optional<qint64>(9));
            QCOMPARE(s.getString(unknown), std::nullopt);
        };
        check(*store);
        // A failed QCOMPARE inside the lambda returns from the lambda only. Without this test the
        // function would go on to the restart and report follow-up failures.
        if (QTest::currentTestFailed())
            return;
        check(*start());
    }

    void damagedFileIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated") << QByteArray("{\"pref_device_id\": \"ab");
        QTest::newRow("hand edit with a trailing comma")
            << QByteArray("{\n  \"pref_api_user_email\": \"me@example.com\",\n}\n");
        QTest::newRow("not JSON") << QByteArray("pref_device_id=abc\n");
        // The length is given because the data begins with a zero byte; without it the array would
        // end there and this row would repeat the empty one.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe{\x01", 5);
        // This row and the next hold valid JSON whose top level is no object. There are no members
        // to read, so they are treated like text that cannot be parsed.
        QTest::newRow("array") << QByteArray("[{\"pref_device_id\": \"abc\"}]");
        QTest::newRow("bare string") << QByteArray("\"pref_device_id\"");
    }

    void damagedFileIsKeptAside()
    {
        QFETCH(QByteArray, content);
        QVERIFY(writeBytes(m_path, content));
        auto store = start();
        QCOMPARE(store->getString(PrefKeys::pref_device_id), std::nullopt);
        QCOMPARE(store->getString(PrefKeys::pref_api_user_email), std::nullopt);
        // The client goes on with a new file; the user's text waits beside it.
        QVERIFY(finishes(store->setString(PrefKeys::pref_device_id, QStringLiteral("d1"))));
        // This second start finds a good file and must leave it alone. That is why exactly one
        // file is expected aside below: one from the first start and none from this one.
        QCOMPARE(start()->getString(PrefKeys::pref_device_id),
                 std::optional<QString>(QStringLiteral("d1")));
        const QStringList aside = keptAside();
        QCOMPARE(aside.size(), 1);
        QCOMPARE(fileBytes(m_dir->filePath(aside.first())), content);
    }

    void asideNameIsNeverTaken()
    {
        const QDateTime when(QDate(2026, 12, 16), QTime(9, 30, 5));
        const QString base = QStringLiteral("/c/preferences.json.unreadable-20261216-093005");
        QStringList existing;
        // Stands in for a look at the disk, so the naming rule is tested without files. The list
        // is captured by reference, and filling it later changes the answers.
        const auto taken = [&existing](const QString& name) { return existing.contains(name); };
        QCOMPARE(PreferencesFile::asidePath(QStringLiteral("/c/preferences.json"), when, taken),
                 base);
        // Numbering starts at 2: with the plain name and "-2" both taken, the next free name is
        // "-3". The time has a resolution of one second, so two damaged files within the same
        // second would otherwise collide.
        existing = { base, base + QStringLiteral("-2") };
        QCOMPARE(PreferencesFile::asidePath(QStringLiteral("/c/preferences.json"), when, taken),
                 base + QStringLiteral("-3"));
    }

    void unreadableFileIsKeptAside()
    {
        // A folder where the file should be cannot be read, even by root.
        QVERIFY(QDir().mkpath(m_path));
        // A file inside the folder lets the end of the test show that the folder was moved whole,
        // with its content, and not deleted or emptied.
        QVERIFY(writeBytes(m_path + QStringLiteral("/inside"), "mine"));
        auto store = start();
        QCOMPARE(store->getString(PrefKeys::pref_device_id), std::nullopt);
        QCoro::Task<> saved = store->setString(PrefKeys::pref_device_id, QStringLiteral("d1"));
        QCOMPARE(store->getString(PrefKeys::pref_device_id),
                 std::optional<QString>(QStringLiteral("d1")));
        QVERIFY(finishes(std::move(saved)));
        QCOMPARE(start()->getString(PrefKeys::pref_device_id),
                 std::optional<QString>(QStringLiteral("d1")));
        const QStringList aside = keptAside();
        QCOMPARE(aside.size(), 1);
        QCOMPARE(fileBytes(m_dir->filePath(aside.first() + QStringLiteral("/inside"))),
                 QByteArray("mine"));
    }

    void damagedFileThatCannotMoveIsNeverOverwritten()
    {
        const QByteArray content("{\"pref_api_user_email\": \"me@example.com\",}");
        QVERIFY(writeBytes(m_path, content));
        // Has to be read before makeFolderReadOnly(), which leaves the folder changed when it
        // succeeds. Moving a file aside needs write access to its folder, so the start below
        // cannot do it.
        const QFile::Permissions old = QFile::permissions(m_dir->path());
        if (!makeFolderReadOnly())
            QSKIP("this user writes into read-only folders (root?)");
        auto store = start();
        // Write access comes back during the run: the file still is not ours.
        QFile::setPermissions(m_dir->path(), old);
        // The task completes although nothing may be written to the file, so callers are not
        // stuck. The value lives in memory for this run alone.
        QVERIFY(finishes(store->setString(PrefKeys::pref_device_id, QStringLiteral("d1"))));
        QCOMPARE(store->getString(PrefKeys::pref_device_id),
                 std::optional<QString>(QStringLiteral("d1")));
        // The destructor saves what is pending, which makes it the last chance for the damaged
        // file to be replaced. The bytes are therefore compared after it.
        store.reset();
        QCOMPARE(fileBytes(m_path), content);
    }

    void membersOfWrongShapeAreSkipped()
    {
        // The text as a whole is valid JSON, so the file is not set aside and each member is
        // judged alone. Besides wrong types it covers an integer below the int64 minimum of
        // -9223372036854775808, a fraction, a number far out of range, digits with a letter behind
        // them, and an integer object with an extra member.
        QVERIFY(writeBytes(m_path, R"({
            "pref_api_user_email": "kept@example.com",
            "pref_api_user_uid": {"int": "-9300000000000000000"},
            "pref_api_host_index": 2,
            "pref_setting_language": "1",
            "pref_setting_block_ads": 1.5,
            "pref_setting_interface_mode": 1e30,
            "pref_api_user_expired_at": {"int": "12x"},
            "pref_device_id": {"int": "5"},
            "pref_api_user_lines": ["not", "text"],
            "pref_api_user_info": null,
            "pref_api_user_devices": true,
            "pref_api_user_plans": {"int": "1", "extra": 2},
            "pref_api_user_token": 12345
        })"));
        auto store = start();
        QCOMPARE(store->getString(PrefKeys::pref_api_user_email),
                 std::optional<QString>(QStringLiteral("kept@example.com")));
        QCOMPARE(store->getInt(PrefKeys::pref_api_user_uid), std::nullopt); // beyond int64
        // A bare JSON number is accepted for an integer setting when it is whole and in range, so
        // a file edited by hand still works.
        QCOMPARE(store->getInt(PrefKeys::pref_api_host_index), std::optional<qint64>(2));
        // Both getters are asked, so a rejected member cannot slip in under the other type. The
        // text "1" for the integer language setting, for example, must not be readable as text
        // either.
        for (QLatin1String key :
             { PrefKeys::pref_setting_language, PrefKeys::pref_setting_block_ads,
               PrefKeys::pref_setting_interface_mode, PrefKeys::pref_api_user_expired_at }) {
            QCOMPARE(store->getInt(key), std::nullopt);
            QCOMPARE(store->getString(key), std::nullopt);
        }
        for (QLatin1String key : { PrefKeys::pref_device_id, PrefKeys::pref_api_user_lines,
                                   PrefKeys::pref_api_user_info, PrefKeys::pref_api_user_devices,
                                   PrefKeys::pref_api_user_plans, PrefKeys::pref_api_user_token }) {
            QCOMPARE(store->getString(key), std::nullopt);
            QCOMPARE(store->getInt(key), std::nullopt);
        }
        // The number under the token's key is no token, so it must not be moved into the vault the
        // way a text there would be.
        QCOMPARE(m_vaultStorage->writes, 0);
    }

    void failedSaveLeavesOldFileWhole_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("read-only folder") << QStringLiteral("read-only folder");
        QTest::newRow("file size limit hit mid-write") << QStringLiteral("file size limit");
        // Smaller than any write buffer: the failure shows only when the
        // buffer is flushed, where it once went unnoticed and an empty file
        // replaced the old one.
        QTest::newRow("small change past the file size limit")
            << QStringLiteral("small change past the limit");
    }

    void failedSaveLeavesOldFileWhole()
    {
        QFETCH(QString, fault);
        auto store = start();
        const QString lines = PrefKeys::pref_api_user_lines;
        // A first good save gives the test an old file whose bytes can be compared after the
        // failing one.
        QVERIFY(finishes(store->setString(lines, QStringLiteral("[]"))));
        const QByteArray before = fileBytes(m_path);
        QVERIFY(!before.isEmpty());

        // 200000 characters run well past the 4096-byte limit, so that save breaks off partway.
        // 2000 characters are few enough to sit in a buffer, yet far more than the 16 spare bytes
        // which that row allows.
        const int size = fault == QLatin1String("small change past the limit") ? 2000 : 200000;
        const QString big
            = QStringLiteral("[\"") + QString(size, QLatin1Char('x')) + QStringLiteral("\"]");
        bool saved = false;
        if (fault == QLatin1String("read-only folder")) {
            const QFile::Permissions old = QFile::permissions(m_dir->path());
            if (!makeFolderReadOnly())
                QSKIP("this user writes into read-only folders (root?)");
            // The result is stored and checked later, since a failing QVERIFY would return at once
            // and leave the folder read-only.
            saved = finishes(store->setString(lines, big));
            QFile::setPermissions(m_dir->path(), old);
        } else {
            // Writes past the limit fail with EFBIG: a disk that fills up
            // halfway through the save.
            std::signal(SIGXFSZ, SIG_IGN);
            // By default SIGXFSZ ends the process. With the signal ignored, as set above, a write
            // past the limit returns an error that the store can handle.
            rlimit old {};
            QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
            // Starts as a copy so that the hard limit stays as it was. Only the soft limit is
            // lowered, and a process may raise that again up to the hard one.
            rlimit tight = old;
            tight.rlim_cur = fault == QLatin1String("file size limit")
                ? 4096
                : static_cast<rlim_t>(before.size() + 16);
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
            // The limit holds for the whole process, including anything the test framework writes
            // to a file, so it covers just this save and is lifted before the result is checked.
            saved = finishes(store->setString(lines, big));
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &old), 0);
        }
        QVERIFY(saved); // the task completes even though the save failed
        QCOMPARE(fileBytes(m_path), before);
        // Hidden files are listed too: a failed save must not leave a half-written temporary file
        // beside the old one.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList { QStringLiteral("preferences.json") });
        QCOMPARE(store->getString(lines), std::optional<QString>(big)); // this run keeps it

        // Once the fault is gone, the next save carries everything.
        QVERIFY(finishes(store->setInt(PrefKeys::pref_api_host_index, 1)));
        // The save before this changed one small integer, yet the large text is found after a
        // restart: a save writes the store's whole state, not just the latest change.
        QCOMPARE(start()->getString(lines), std::optional<QString>(big));
    }

    // A sign-in whose save failed (the file past the file size limit, or the
    // token refused by the vault) stays pending once the fault is gone: the
    // next write of any setting, the retry timer or the end of the process
    // writes it, and the next start is signed in.
    void failedSaveStaysPendingUntilWritten_data()
    {
        QTest::addColumn<bool>("fileFault");
        QTest::addColumn<QString>("retry");
        // Two faults times three ways to retry give six rows; the one added after the loop makes
        // seven.
        for (const bool fileFault : { true, false }) {
            const char* fault = fileFault ? "file" : "vault";
            for (const char* retry : { "next write", "timer", "end" })
                QTest::addRow("%s, %s", fault, retry) << fileFault << QString::fromLatin1(retry);
        }
        // The vault needs the event loop, which the store's destructor does
        // not run: only the file is saved there.
        QTest::newRow("file, store's end") << true << QStringLiteral("store's end");
    }

    void failedSaveStaysPendingUntilWritten()
    {
        QFETCH(bool, fileFault);
        QFETCH(QString, retry);
        const QString email = PrefKeys::pref_api_user_email;
        const QString address = QStringLiteral("me@example.com");
        const QString token = QStringLiteral("tok-a1");
        auto vaultOwned = std::make_unique<MemoryCredentialVault>(m_vaultStorage);
        // The store owns the vault, so this pointer is valid only as long as the store lives. It
        // is not used after the reset further down.
        MemoryCredentialVault* vault = vaultOwned.get();
        auto store = std::make_unique<PreferencesStore>(m_path, std::move(vaultOwned));
        store->setVaultTimeout(kShortVaultTimeout);
        // An hour keeps the timer out of every row that tests another way of retrying; with a
        // short delay the timer could do the saving and hide a failure of that way.
        store->setRetryDelay(retry == QLatin1String("timer") ? 50ms : 1h);
        QVERIFY(finishes(store->load()));
        QVERIFY(finishes(store->setInt(PrefKeys::pref_setting_language, 3)));
        QVERIFY(!store->isRetrying());
        // Taken after a good save, so it gives the size of a real file. The limit below is
        // measured from it.
        const QByteArray before = fileBytes(m_path);

        {
            // An optional, so the limit exists in the file rows alone and ends with this block.
            // The checks that follow run with the fault gone.
            std::optional<FileSizeLimit> limit;
            if (fileFault) {
                // Eight spare bytes cannot hold the sign-in: the e-mail text alone has 14
                // characters, without its key and quotes.
                limit.emplace(static_cast<rlim_t>(before.size() + 8));
                QVERIFY(limit->isSet());
            } else {
                vault->setBehaviour(Behaviour::Failing);
            }
            QVERIFY(finishes(store->setString(email, address)));
            QVERIFY(finishes(store->setString(kToken, token)));
            QVERIFY(finishes(store->setInt(PrefKeys::pref_api_user_uid, 42)));
        }
        // A fault holds back its own half only. With the file limited, the token is in the vault
        // and the e-mail is missing from the file; with the vault failing it is the other way
        // round.
        QCOMPARE(fileBytes(m_path).contains(address.toUtf8()), !fileFault);
        QCOMPARE(m_vaultStorage->entries.contains(kToken), fileFault);
        // Pending work is flagged whichever half failed, although all three write tasks have
        // completed.
        QVERIFY(store->isRetrying());
        vault->setBehaviour(Behaviour::Working);

        // True once both halves have arrived. Checking one would pass too early, since the half
        // without a fault was saved from the start.
        const auto saved = [&] {
            return fileObject(m_path).value(email).toString() == address
                && m_vaultStorage->entries.value(kToken) == token;
        };
        if (retry == QLatin1String("next write")) {
            // The same value again: nothing new to save but what failed.
            QVERIFY(finishes(store->setInt(PrefKeys::pref_api_user_uid, 42)));
            QTRY_VERIFY(saved());
        } else if (retry == QLatin1String("timer")) {
            QTRY_VERIFY(saved());
        } else if (retry == QLatin1String("end")) {
            store->saveNow(1s); // done when it returns
            QVERIFY(saved());
        } else {
            store.reset();
            QVERIFY(saved());
        }
        // In the row for the store's end the store is already gone. In the others nothing may be
        // pending any more, and the store is destroyed before the next start.
        if (store) {
            QVERIFY(!store->isRetrying());
            store.reset();
        }

        auto next = start();
        QCOMPARE(next->getString(email), std::optional<QString>(address));
        QCOMPARE(next->getString(kToken), std::optional<QString>(token));
        QCOMPARE(next->getInt(PrefKeys::pref_setting_language), std::optional<qint64>(3));
    }

    void destroyingStoreSavesPendingChanges()
    {
        auto store = start();
        // Left unfinished on purpose: the change is in memory only when the store is destroyed on
        // the next line.
        QCoro::Task<> pending = store->setString(PrefKeys::pref_device_id, QStringLiteral("d9"));
        store.reset();
        // The task outlives its store and must still complete, or a coroutine waiting on it would
        // be stuck for good.
        QVERIFY(finishes(std::move(pending)));
        QCOMPARE(start()->getString(PrefKeys::pref_device_id),
                 std::optional<QString>(QStringLiteral("d9")));
    }

    void tokenLivesInVaultOnly()
    {
        const QString secret = QStringLiteral("tok-5f1e2d");
        auto store = start();
        // The e-mail marks the user as signed in. A load asks the vault for the token only then,
        // so without this write the restart below would find none.
        QVERIFY(finishes(store->setString(PrefKeys::pref_api_user_email, QStringLiteral("e@x"))));
        QCoro::Task<> saved = store->setString(kToken, secret);
        QCOMPARE(store->getString(kToken), std::optional<QString>(secret));
        QVERIFY(finishes(std::move(saved)));
        QCOMPARE(m_vaultStorage->entries.value(kToken), secret);
        QVERIFY(!fileBytes(m_path).contains(secret.toUtf8()));
        // The key's name is looked for as well: the file must not even show that a token exists.
        QVERIFY(!fileBytes(m_path).contains(kToken.toUtf8()));

        store = start();
        QCOMPARE(store->getString(kToken), std::optional<QString>(secret));

        QCoro::Task<> removed = store->remove(kToken);
        QCOMPARE(store->getString(kToken), std::nullopt);
        QVERIFY(finishes(std::move(removed)));
        QVERIFY(!m_vaultStorage->entries.contains(kToken));
        // The e-mail is still stored, so this start does ask the vault, and an empty answer shows
        // that the entry itself is gone.
        QCOMPARE(start()->getString(kToken), std::nullopt);
    }

    void tokenIsAskedForOnlyWhenSignedIn_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Behaviour>("behaviour");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QString>("token"); // empty: none
        const QByteArray signedIn = R"({"pref_api_user_email": "e@x"})";
        // A file with settings but no e-mail is what counts as signed out here, so having a file
        // is not enough for the vault to be asked.
        const QByteArray signedOut = R"({"pref_setting_language": 1})";
        const QString stored = QStringLiteral("stored");
        QTest::newRow("signed in") << signedIn << Behaviour::Working << true << stored;
        QTest::newRow("signed out") << signedOut << Behaviour::Working << false << QString();
        QTest::newRow("no file") << QByteArray() << Behaviour::Working << false << QString();
        // A secret service that never answers cannot hold up a signed-out start.
        QTest::newRow("signed out, vault hangs")
            << signedOut << Behaviour::Hanging << false << QString();
    }

    void tokenIsAskedForOnlyWhenSignedIn()
    {
        QFETCH(QByteArray, file);
        QFETCH(Behaviour, behaviour);
        QFETCH(bool, asked);
        QFETCH(QString, token);
        if (!file.isEmpty())
            QVERIFY(writeBytes(m_path, file));
        // The vault holds a token in every row. Where the store reports none, the reason is
        // therefore that it did not ask.
        m_vaultStorage->entries.insert(kToken, QStringLiteral("stored"));

        auto vault = std::make_unique<MemoryCredentialVault>(m_vaultStorage);
        vault->setBehaviour(behaviour);
        PreferencesStore store(m_path, std::move(vault));
        // The task is kept and not finished at once, as start() would do, because the next check
        // needs its state right after the call: a coroutine runs until its first wait, so a
        // finished one had nothing to wait for.
        QCoro::Task<> loading = store.load();
        // Signed out, the load needs no turn of the event loop at all.
        QCOMPARE(loading.isReady(), !asked);
        QVERIFY(finishes(std::move(loading)));
        QCOMPARE(m_vaultStorage->reads, asked ? 1 : 0);
        QCOMPARE(store.getString(kToken),
                 token.isEmpty() ? std::nullopt : std::optional<QString>(token));

        // Signing in afterwards stores the token as always.
        QVERIFY(finishes(store.setString(kToken, QStringLiteral("new"))));
        // With a hanging vault the write completes but cannot change the vault, so the old entry
        // is still there.
        QCOMPARE(m_vaultStorage->entries.value(kToken),
                 behaviour == Behaviour::Working ? QStringLiteral("new")
                                                 : QStringLiteral("stored"));
    }

    void tokenBurstEndsWithLastState()
    {
        auto store = start();
        (void)store->setString(kToken, QStringLiteral("one"));
        (void)store->remove(kToken);
        // The three changes are sent without waiting and must reach the vault in calling order. A
        // remove landing last would leave no entry, and the first write landing last would leave
        // "one".
        QCoro::Task<> last = store->setString(kToken, QStringLiteral("two"));
        QVERIFY(finishes(std::move(last)));
        QCOMPARE(m_vaultStorage->entries.value(kToken), QStringLiteral("two"));

        (void)store->setString(kToken, QStringLiteral("three"));
        // The opposite order, ending in a removal: the write just before it must not bring the
        // entry back.
        QVERIFY(finishes(store->remove(kToken)));
        QVERIFY(!m_vaultStorage->entries.contains(kToken));
    }

    void tokenInFileMovesToVault()
    {
        QVERIFY(writeBytes(m_path, R"({"pref_api_user_token": "legacy-77",
                                       "pref_api_user_email": "e@x",
                                       "pref_api_user_uid": {"int": "12"}})"));
        // The move is part of loading. Once start() returns, the token is in the vault and the
        // file has been rewritten without it.
        auto store = start();
        QCOMPARE(store->getString(kToken), std::optional<QString>(QStringLiteral("legacy-77")));
        QCOMPARE(m_vaultStorage->entries.value(kToken), QStringLiteral("legacy-77"));
        QVERIFY(!fileBytes(m_path).contains("legacy-77"));
        QVERIFY(!fileBytes(m_path).contains(kToken.toUtf8()));
        QCOMPARE(store->getString(PrefKeys::pref_api_user_email),
                 std::optional<QString>(QStringLiteral("e@x")));

        store = start();
        QCOMPARE(store->getString(kToken), std::optional<QString>(QStringLiteral("legacy-77")));
        // Rewriting the file for the move must carry the other settings along.
        QCOMPARE(store->getInt(PrefKeys::pref_api_user_uid), std::optional<qint64>(12));
    }

    void tokenInFileWaitsForWorkingVault_data()
    {
        QTest::addColumn<Behaviour>("behaviour");
        QTest::newRow("vault fails") << Behaviour::Failing;
        QTest::newRow("vault hangs") << Behaviour::Hanging;
    }

    void tokenInFileWaitsForWorkingVault()
    {
        QFETCH(Behaviour, behaviour);
        QVERIFY(writeBytes(m_path, R"({"pref_api_user_token": "legacy-77"})"));
        {
            auto store = start(behaviour);
            // Kept for this run rather than signing the user out over a
            // vault hiccup.
            QCOMPARE(store->getString(kToken), std::optional<QString>(QStringLiteral("legacy-77")));
            // Other saves must not drop it from the file: it exists nowhere else.
            QVERIFY(finishes(store->setInt(PrefKeys::pref_api_host_index, 1)));
            // The vault did not take the token, so the file's copy must survive a save made for
            // another setting. It is dropped only after the vault has stored it, as the next start
            // shows.
            QCOMPARE(fileObject(m_path).value(kToken).toString(), QStringLiteral("legacy-77"));
            // While it holds the token, nobody but the user may read the file.
            const QFile::Permissions others
                = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
            QCOMPARE(QFile::permissions(m_path) & others, QFile::Permissions());
        }
        // The block above has destroyed the first store. With the vault working again this start
        // completes the move, and the integer saved during the faulty run is still there.
        auto store = start(Behaviour::Working);
        QCOMPARE(m_vaultStorage->entries.value(kToken), QStringLiteral("legacy-77"));
        QVERIFY(!fileBytes(m_path).contains("legacy-77"));
        QCOMPARE(store->getInt(PrefKeys::pref_api_host_index), std::optional<qint64>(1));
    }

    void signingInDropsTokenWaitingInFile()
    {
        QVERIFY(writeBytes(m_path, R"({"pref_api_user_token": "legacy-77"})"));
        // The vault fails for the whole test, so neither the old token nor the new one can be
        // stored in it.
        auto store = start(Behaviour::Failing);
        QVERIFY(finishes(store->setString(kToken, QStringLiteral("fresh"))));
        QCOMPARE(store->getString(kToken), std::optional<QString>(QStringLiteral("fresh")));
        QVERIFY(!fileBytes(m_path).contains("legacy-77"));
        // A new token is not written to the file as a substitute for the vault. It lasts for this
        // run, while the outdated one is dropped so that a later start cannot bring it back.
        QVERIFY(!fileBytes(m_path).contains("fresh"));
    }

    void unusableVaultMeansSignedOut_data()
    {
        QTest::addColumn<Behaviour>("behaviour");
        QTest::newRow("vault fails") << Behaviour::Failing;
        QTest::newRow("vault hangs") << Behaviour::Hanging;
    }

    void unusableVaultMeansSignedOut()
    {
        QFETCH(Behaviour, behaviour);
        m_vaultStorage->entries.insert(kToken, QStringLiteral("stored"));

        QElapsedTimer clock;
        clock.start();
        auto store = start(behaviour);
        // The bound of 3000 ms is ten times the 300 ms vault timeout set by start(), which leaves
        // room for a slow machine and still catches a wait without end.
        QVERIFY2(clock.elapsed() < 3000, "load must not wait past the vault bound");
        QCOMPARE(store->getString(kToken), std::nullopt);

        clock.restart();
        QVERIFY(finishes(store->setString(kToken, QStringLiteral("new")), 3s));
        QVERIFY(clock.elapsed() < 3000);
        // The session goes on with the token in memory although the vault did not take it.
        QCOMPARE(store->getString(kToken), std::optional<QString>(QStringLiteral("new")));
        // Both outcomes are fine, no file at all or a file without the token. The first test also
        // avoids reading a file that does not exist.
        QVERIFY(!QFile::exists(m_path) || !fileBytes(m_path).contains("new"));
        QCOMPARE(m_vaultStorage->entries.value(kToken), QStringLiteral("stored"));
    }

    // The keyring hands the token over only after the load stopped waiting
    // (its unlock prompt answered slowly): the token is taken then, and
    // told, unless a sign-in or sign-out wrote the token meanwhile.
    void lateTokenIsTakenWhenNothingWroteMeanwhile_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QString>("tokenAfter"); // empty: none
        QTest::addColumn<int>("changes"); // of the token, as followers hear them
        QTest::newRow("nothing written") << QString() << QStringLiteral("stored") << 1;
        QTest::newRow("a sign-in wrote a token")
            << QStringLiteral("write") << QStringLiteral("new") << 1;
        QTest::newRow("a sign-out removed it") << QStringLiteral("remove") << QString() << 0;
    }
    void lateTokenIsTakenWhenNothingWroteMeanwhile()
    {
        QFETCH(QString, meanwhile);
        QFETCH(QString, tokenAfter);
        m_vaultStorage->entries.insert(kToken, QStringLiteral("stored"));
        {
            // An earlier run that stores the e-mail. It makes the next load count as signed in and
            // ask the vault, without which there would be no late answer.
            auto signedIn = start();
            QVERIFY(finishes(
                signedIn->setString(PrefKeys::pref_api_user_email, QStringLiteral("a@b.c"))));
        }
        auto vault = std::make_unique<MemoryCredentialVault>(m_vaultStorage);
        vault->setBehaviour(Behaviour::Locked);
        MemoryCredentialVault* keyring = vault.get();
        PreferencesStore store(m_path, std::move(vault));
        store.setVaultTimeout(kShortVaultTimeout);
        // Both spies are attached before the load, so an announcement made while loading would be
        // counted too and break the totals below.
        QSignalSpy taken(&store, &PreferencesStore::lateTokenTaken);
        QSignalSpy changed(&store, &PreferencesStore::changed);
        QVERIFY(finishes(store.load()));
        // The load gave up after the 300 ms timeout and finished without a token; the request to
        // the vault is still open.
        QCOMPARE(store.getString(kToken), std::nullopt);

        QCoro::Task<> write = completed();
        if (meanwhile == QStringLiteral("write"))
            write = store.setString(kToken, QStringLiteral("new"));
        else if (meanwhile == QStringLiteral("remove"))
            write = store.remove(kToken);
        // The write has been started but not finished when the vault answers, so the store must
        // already know at this point that its token was changed.
        keyring->unlock();
        QVERIFY(finishes(std::move(write)));
        // The late answer arrives through the event loop. In the row without a write the task
        // above is complete from the start, so this wait is what gives the answer time to be
        // taken.
        QTest::qWait(20);

        QCOMPARE(store.getString(kToken),
                 tokenAfter.isEmpty() ? std::nullopt : std::optional<QString>(tokenAfter));
        QCOMPARE(taken.size(), meanwhile.isEmpty() ? 1 : 0);
        QFETCH(int, changes);
        // One change in the first row comes from taking the late token, and one in the second from
        // the write. The removal adds none, because no token was readable when it was made.
        QCOMPARE(changed.size(), changes);
    }

    void storeGoneWhileVaultHangs()
    {
        // Replacing a store whose vault never answers must neither crash nor
        // leave its callers waiting forever.
        auto vault = std::make_unique<MemoryCredentialVault>(m_vaultStorage);
        vault->setBehaviour(Behaviour::Hanging);
        auto store = std::make_unique<PreferencesStore>(m_path, std::move(vault));
        QCoro::Task<> loading = store->load();
        QCoro::Task<> write = store->setString(kToken, QStringLiteral("t"));
        // Both tasks are held outside the store, so they are still there to be finished after it
        // is destroyed.
        store.reset();
        QVERIFY(finishes(std::move(loading)));
        QVERIFY(finishes(std::move(write)));
    }

    void openGivesOneLoadedStore()
    {
        const QString defaultPath
            = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
            + QStringLiteral("/preferences.json");
        // The folder may not exist yet in the test location, and a file cannot be created in a
        // missing folder.
        QVERIFY(QDir().mkpath(QFileInfo(defaultPath).absolutePath()));
        QVERIFY(writeBytes(defaultPath, R"({"pref_device_id": "from-disk"})"));
        // The installed store is shared by the whole process. Clearing it makes the open() calls
        // below start from nothing, whatever ran before.
        PreferencesStore::installForTesting(nullptr);
        QCOMPARE(PreferencesStore::instance(), nullptr);

        // Two callers during the first load share it.
        QCoro::Task<PreferencesStore*> a = PreferencesStore::open();
        QCoro::Task<PreferencesStore*> b = PreferencesStore::open();
        PreferencesStore* first = QCoro::waitFor(std::move(a));
        PreferencesStore* second = QCoro::waitFor(std::move(b));
        QVERIFY(first);
        QCOMPARE(second, first);
        QCOMPARE(PreferencesStore::instance(), first);
        QCOMPARE(first->filePath(), defaultPath);
        QCOMPARE(first->getString(PrefKeys::pref_device_id),
                 std::optional<QString>(QStringLiteral("from-disk")));
        // Once loaded, the store is handed out again and not loaded anew.
        QCOMPARE(QCoro::waitFor(PreferencesStore::open()), first);

        auto replacement = start();
        // Kept because the ownership moves away on the next line. The pointer stays valid while
        // that store is the installed one.
        PreferencesStore* installed = replacement.get();
        PreferencesStore::installForTesting(std::move(replacement));
        QCOMPARE(QCoro::waitFor(PreferencesStore::open()), installed);
        QCOMPARE(PreferencesStore::instance(), installed);

        // Leaves neither an installed store nor a default file behind for the tests that follow.
        PreferencesStore::installForTesting(nullptr);
        QFile::remove(defaultPath);
    }

    void storeSwappedWhileLoadingStillAnswersEveryCaller()
    {
        // Signed in, so that loading the default store waits for its vault.
        const QString defaultFile
            = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
            + QLatin1String("/preferences.json");
        QVERIFY(QDir().mkpath(QFileInfo(defaultFile).absolutePath()));
        QVERIFY(writeBytes(defaultFile, R"({"pref_api_user_email": "e@x"})"));
        // A guard, so that the file goes away even when a failed check returns early.
        const auto removeDefaultFile = qScopeGuard([&defaultFile] { QFile::remove(defaultFile); });
        PreferencesStore::installForTesting(nullptr);
        // A caller left over from an earlier test starts loading the default store...
        QCoro::Task<PreferencesStore*> early = PreferencesStore::open();
        // ...and the next test installs its own before that load has finished.
        auto replacement = start();
        PreferencesStore* installed = replacement.get();
        PreferencesStore::installForTesting(std::move(replacement));
        // The early caller gets the store installed meanwhile, not the default one whose load it
        // had started, so all callers end up with the same object.
        QCOMPARE(QCoro::waitFor(std::move(early)), installed);

        // Uninstalled while a caller waits: it gets a freshly loaded default store.
        PreferencesStore::installForTesting(nullptr);
        QCoro::Task<PreferencesStore*> loading = PreferencesStore::open();
        QCoro::Task<PreferencesStore*> waiting = PreferencesStore::open();
        // Removes the store while one caller is loading it and another is waiting for that load,
        // the case in which neither would have anything to return.
        PreferencesStore::installForTesting(nullptr);
        PreferencesStore* first = QCoro::waitFor(std::move(loading));
        PreferencesStore* second = QCoro::waitFor(std::move(waiting));
        QVERIFY(first && second);
        // The waiting caller's store must be the installed one. For the other caller it is enough
        // here that it received a store.
        QCOMPARE(PreferencesStore::instance(), second);
        PreferencesStore::installForTesting(nullptr);
    }
};

// Provides a main() with a QCoreApplication: the tasks and timers need an event loop but no
// display. The moc output is included after it because the Q_OBJECT class is defined in a source
// file.
QTEST_GUILESS_MAIN(PreferencesStoreTest)
#include "tst_preferences_store.moc"
