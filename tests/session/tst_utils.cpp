/*
 * Checks the Utils helpers against a preferences store that is built anew for each data row. A
 * test writes keys through m_prefs, calls a helper that is given no store of its own, and then
 * reads the same keys back to see what the helper left behind. The asynchronous helpers are run to
 * completion with QCoro::waitFor, while decryption is a plain call with no stored state. Host
 * lists are passed in as a BuildConfig, so expected URLs do not depend on how the build was
 * configured; one test alone reads the compiled-in list.
 */
#include "event/AppConfig.h"
#include "event/EventBus.h"
#include "prefs/PrefKeys.h"
#include "session/Session.h"
#include "session/Utils.h"
#include "shared/BuildConfig.h"
#include "support/TestPreferences.h"

#include <QTest>

#include <limits>

using namespace kestro;
using namespace Qt::StringLiterals;

namespace {

// The default list, as the build makes it of three host names.
BuildConfig hosts()
{
    BuildConfig config;
    config.apiBaseUrls
        = QStringList { u"http://a.example:5087"_s, u"http://a.example"_s, u"https://a.example"_s,
                        u"https://c.example"_s,     u"http://b.example"_s, u"http://c.example"_s };
    return config;
}

BuildConfig listOf(const QStringList& urls)
{
    BuildConfig config;
    config.apiBaseUrls = urls;
    return config;
}

// -1 in a data row: the key is absent.
void storeIndex(PreferencesStore& store, qint64 index)
{
    // Everything but -1 is written, so -7 does reach the store as a stray value. A stored -1
    // therefore cannot be expressed in a row.
    if (index >= 0 || index < -1)
        store.setInt(PrefKeys::pref_api_host_index, index);
}

// Sixteen bytes, the key size of AES-128. The ciphertexts in decrypt_data were made under this key
// and have to be made again if it changes.
const QByteArray kKey = QByteArrayLiteral("0123456789abcdef");

} // namespace

// Host rotation, payload decryption and the login-state helpers.
class UtilsTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and every data row, so an index stored by one
    // row is not carried into the next through this object.
    void init() { m_prefs = std::make_unique<test::TestPreferences>(); }
    // Resetting here destroys the old object before init() builds the next. Assignment in init()
    // alone would construct the new one while the old one still lived.
    void cleanup() { m_prefs.reset(); }

    // Whatever configuration the build was made with: at least one entry,
    // each a web origin to which the endpoint paths are appended as they are.
    void compiledInListHoldsOrigins()
    {
        const QStringList& urls = BuildConfig::compiledIn().apiBaseUrls;
        QVERIFY(!urls.isEmpty());
        for (const QString& url : urls) {
            const QUrl parsed(url, QUrl::StrictMode);
            QVERIFY2(parsed.isValid() && !parsed.host().isEmpty(), qPrintable(url));
            QVERIFY2(parsed.scheme() == u"http" || parsed.scheme() == u"https", qPrintable(url));
            QVERIFY2(parsed.path().isEmpty() && !parsed.hasQuery(), qPrintable(url));
        }
    }

    // Lists of any length rotate the same way: on to the next entry, from
    // the last back to the first, and from a position the list does not
    // have to the first.
    void rotationOverConfiguredLists_data()
    {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<QString>("current");
        // An index into urls, not a URL; the test looks the expected address up with
        // urls.at(next), so it has to be a valid position.
        QTest::addColumn<qint64>("next");

        const QStringList one { u"https://only.example"_s };
        const QStringList three { u"https://a.example"_s, u"https://b.example:8443"_s,
                                  u"https://c.example"_s };
        QTest::newRow("one entry stays") << one << qint64(0) << one.at(0) << qint64(0);
        QTest::newRow("one entry, index of a longer list")
            << one << qint64(4) << one.at(0) << qint64(0);
        QTest::newRow("three, 1 -> 2") << three << qint64(1) << three.at(1) << qint64(2);
        QTest::newRow("three, last wraps") << three << qint64(2) << three.at(2) << qint64(0);
        // Position 3 of three entries reads as the first entry, and advancing also lands on 0, not
        // on 1.
        QTest::newRow("three, past the end") << three << qint64(3) << three.at(0) << qint64(0);
        // Adding one to this value would overflow a signed 64-bit integer, so the row catches an
        // increment made before the range check.
        QTest::newRow("three, largest index")
            << three << std::numeric_limits<qint64>::max() << three.at(0) << qint64(0);
    }

    void rotationOverConfiguredLists()
    {
        QFETCH(QStringList, urls);
        QFETCH(qint64, stored);
        QFETCH(QString, current);
        QFETCH(qint64, next);
        m_prefs->store().setInt(PrefKeys::pref_api_host_index, stored);
        // Reading first does not disturb the second step: apiHost leaves a stored index as it is,
        // so nextApiHost still starts from it. With 2 stored in a list of three, this gives entry
        // 2 and the next line entry 0.
        QCOMPARE(QCoro::waitFor(Utils::apiHost(listOf(urls))), current);
        QCOMPARE(QCoro::waitFor(Utils::nextApiHost(listOf(urls))), urls.at(next));
        QCOMPARE(m_prefs->store().getInt(PrefKeys::pref_api_host_index), std::optional(next));
    }

    void apiHost_data()
    {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<QString>("url");
        // Only the absent key is filled in, with 0. Stray values such as 6 or -7 yield the first
        // URL but stay in the store unchanged.
        QTest::addColumn<qint64>("storedAfter");

        QTest::newRow("fresh installation")
            << qint64(-1) << u"http://a.example:5087"_s << qint64(0);
        QTest::newRow("2") << qint64(2) << u"https://a.example"_s << qint64(2);
        QTest::newRow("5") << qint64(5) << u"http://c.example"_s << qint64(5);
        QTest::newRow("past the end") << qint64(6) << u"http://a.example:5087"_s << qint64(6);
        QTest::newRow("negative") << qint64(-7) << u"http://a.example:5087"_s << qint64(-7);
    }

    void apiHost()
    {
        QFETCH(qint64, stored);
        QFETCH(QString, url);
        QFETCH(qint64, storedAfter);
        storeIndex(m_prefs->store(), stored);
        QCOMPARE(QCoro::waitFor(Utils::apiHost(hosts())), url);
        QCOMPARE(m_prefs->store().getInt(PrefKeys::pref_api_host_index),
                 std::optional(storedAfter));
    }

    void nextApiHost_data()
    {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<QString>("url");
        QTest::addColumn<qint64>("storedAfter");

        // With no index stored there is no current host to leave, so the first entry is returned
        // and 0 is stored, not 1.
        QTest::newRow("fresh installation does not advance")
            << qint64(-1) << u"http://a.example:5087"_s << qint64(0);
        QTest::newRow("0 -> 1") << qint64(0) << u"http://a.example"_s << qint64(1);
        QTest::newRow("4 -> 5") << qint64(4) << u"http://c.example"_s << qint64(5);
        QTest::newRow("5 wraps") << qint64(5) << u"http://a.example:5087"_s << qint64(0);
        QTest::newRow("stray value wraps") << qint64(9) << u"http://a.example:5087"_s << qint64(0);
    }

    void nextApiHost()
    {
        QFETCH(qint64, stored);
        QFETCH(QString, url);
        QFETCH(qint64, storedAfter);
        storeIndex(m_prefs->store(), stored);
        QCOMPARE(QCoro::waitFor(Utils::nextApiHost(hosts())), url);
        QCOMPARE(m_prefs->store().getInt(PrefKeys::pref_api_host_index),
                 std::optional(storedAfter));
    }

    void fullRotation()
    {
        m_prefs->store().setInt(PrefKeys::pref_api_host_index, 0);
        QStringList visited;
        // Eight steps over six entries visit positions 0 to 5, then 0 and 1, so visited.at(6) must
        // equal visited.at(0).
        for (int i = 0; i < 8; ++i) {
            visited << QCoro::waitFor(Utils::apiHost(hosts()));
            // The returned URL is dropped on purpose; what counts is the stored index, which
            // apiHost reads in the next pass.
            QCoro::waitFor(Utils::nextApiHost(hosts()));
        }
        QCOMPARE(visited.at(6), visited.at(0));
        // A set drops duplicates, so the sizes agree only if the first six hosts all differ.
        QCOMPARE(visited.mid(0, 6).size(),
                 QSet<QString>(visited.begin(), visited.begin() + 6).size());
    }

    void decrypt_data()
    {
        QTest::addColumn<QString>("base64");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<bool>("ok");
        // Compared only in rows where ok is true; failing rows leave it empty.
        QTest::addColumn<QString>("plain");

        // Ciphertexts made with `openssl enc -aes-128-cbc` under kKey and a zero IV.
        QTest::newRow("JSON") << u"CvIJVjQoBfTNyYOhnX65pPfL0a8vkHwGrxjPS88qrkE="_s << kKey << true
                              << u"{\"token\":\"fresh-token\"}"_s;
        QTest::newRow("UTF-8 text")
            << u"+0dL6oOq1+TdPQ5aBzh+ZQ=="_s << kKey << true << u"你好，世界"_s;
        QTest::newRow("broken Base64") << u"%%not base64%%"_s << kKey << false << QString();
        // The ciphertext of the UTF-8 row with one character replaced by one outside the Base64
        // alphabet. It must be refused, not skipped over.
        QTest::newRow("non-ASCII input")
            << u"+0dL6oOq1+TdPQ5aBzh+Z€=="_s << kKey << false << QString();
        QTest::newRow("empty") << QString() << kKey << false << QString();
        // Valid Base64, but its 16 characters with two of padding decode to 10 bytes, short of the
        // 16-byte AES block.
        QTest::newRow("not whole blocks") << u"MDEyMzQ1Njc4OQ=="_s << kKey << false << QString();
        QTest::newRow("bad padding") << u"qFrSr30+96VPandK1/68Qg=="_s << kKey << false << QString();
        // Reuses a ciphertext that decrypts under kKey, so the four-byte key is the only reason
        // for the failure.
        QTest::newRow("short key")
            << u"+0dL6oOq1+TdPQ5aBzh+ZQ=="_s << QByteArray("0123") << false << QString();
    }

    void decrypt()
    {
        QFETCH(QString, base64);
        QFETCH(QByteArray, key);
        QFETCH(bool, ok);
        QFETCH(QString, plain);
        const std::optional<QString> result = Utils::aesDecrpyt(base64, key);
        // QCOMPARE leaves the test on a mismatch, so the dereference below is reached only when
        // there is a value.
        QCOMPARE(result.has_value(), ok);
        if (ok)
            QCOMPARE(*result, plain);
    }

    void islogin_data()
    {
        QTest::addColumn<bool>("token");
        QTest::addColumn<bool>("email");
        QTest::addColumn<qint64>("uid"); // -1: absent
        QTest::addColumn<bool>("signedIn");

        QTest::newRow("fresh installation") << false << false << qint64(-1) << false;
        // A stored 0 means signed out, whereas an absent uid, two rows down, does not prevent
        // signed in.
        QTest::newRow("uid 0") << true << true << qint64(0) << false;
        QTest::newRow("uid 42") << true << true << qint64(42) << true;
        QTest::newRow("uid absent") << true << true << qint64(-1) << true;
        QTest::newRow("no token") << false << true << qint64(42) << false;
        QTest::newRow("no e-mail") << true << false << qint64(42) << false;
    }

    void islogin()
    {
        QFETCH(bool, token);
        QFETCH(bool, email);
        QFETCH(qint64, uid);
        QFETCH(bool, signedIn);
        PreferencesStore& store = m_prefs->store();
        if (token)
            store.setString(PrefKeys::pref_api_user_token, u"tok"_s);
        if (email)
            store.setString(PrefKeys::pref_api_user_email, u"a@b.c"_s);
        // Zero is written too, which keeps the "uid 0" row distinct from the absent one.
        if (uid >= 0)
            store.setInt(PrefKeys::pref_api_user_uid, uid);
        QCOMPARE(QCoro::waitFor(Utils::islogin()), signedIn);
    }

    void logoutDropsLoginKeysOnlyThenTells()
    {
        PreferencesStore& store = m_prefs->store();
        store.setString(PrefKeys::pref_api_user_email, u"a@b.c"_s);
        store.setString(PrefKeys::pref_api_user_token, u"tok"_s);
        store.setInt(PrefKeys::pref_api_user_uid, 42);
        store.setInt(PrefKeys::pref_api_user_expired_at, 1700000000);
        store.setString(PrefKeys::pref_api_user_info, u"{}"_s);
        store.setString(PrefKeys::pref_api_user_devices, u"[]"_s);
        // This key and the selected line share the prefix of the login keys, yet they must survive
        // the logout.
        store.setString(PrefKeys::pref_api_user_lines, u"[]"_s);
        store.setString(PrefKeys::pref_api_user_selected_line_lid, u"l-1"_s);
        store.setInt(PrefKeys::pref_setting_language, 2);
        store.setString(PrefKeys::pref_device_id, u"dev"_s);
        store.setInt(PrefKeys::pref_api_host_index, 3);

        // As the context object of the connection, it ends the connection when the test returns,
        // so the lambda never runs with references to dead locals.
        QObject listener;
        int heard = 0;
        bool keysGoneWhenHeard = false;
        QObject::connect(&Session::instance(), &Session::signedOut, &listener, [&] {
            ++heard;
            // Sampled inside the slot, because checks made after logout could not tell whether the
            // keys went before or after the signal.
            keysGoneWhenHeard = !store.getString(PrefKeys::pref_api_user_email)
                && !store.getString(PrefKeys::pref_api_user_devices);
        });
        QCoro::waitFor(Utils::logout());
        // Keeps processing events until the count is 1, so the signal may also arrive after logout
        // has finished.
        QTRY_COMPARE(heard, 1);
        QVERIFY(keysGoneWhenHeard);

        QVERIFY(!QCoro::waitFor(Utils::islogin()));
        QVERIFY(!store.getString(PrefKeys::pref_api_user_token));
        QVERIFY(!store.getInt(PrefKeys::pref_api_user_uid));
        QVERIFY(!store.getInt(PrefKeys::pref_api_user_expired_at));
        QVERIFY(!store.getString(PrefKeys::pref_api_user_info));
        QCOMPARE(store.getString(PrefKeys::pref_api_user_lines), std::optional(u"[]"_s));
        QCOMPARE(store.getString(PrefKeys::pref_api_user_selected_line_lid),
                 std::optional(u"l-1"_s));
        // The type is spelled out because std::optional(2) would deduce optional<int>, not the
        // 64-bit integer type.
        QCOMPARE(store.getInt(PrefKeys::pref_setting_language), std::optional<qint64>(2));
        QCOMPARE(store.getString(PrefKeys::pref_device_id), std::optional(u"dev"_s));
        QCOMPARE(store.getInt(PrefKeys::pref_api_host_index), std::optional<qint64>(3));
    }

private:
    // Holds an object only between init() and cleanup(), and is null otherwise.
    std::unique_ptr<test::TestPreferences> m_prefs;
};

// Provides a QCoreApplication, whose event handling the waits need, without requiring a display.
QTEST_GUILESS_MAIN(UtilsTest)
#include "tst_utils.moc"
