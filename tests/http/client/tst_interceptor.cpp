/*
 * Sends APIClient calls to a real HTTP server on loopback and checks both directions: the headers
 * and query a request carries, and what the answer or its absence does to the outcome, the
 * messages shown and the stored preferences. init() gives a test a new ApiTestEnvironment and a
 * server on host entry 0. The test then sets stored values, platform facts and the server's
 * answer, runs a call with runToEnd(), and inspects the outcome, m_env->screen, m_env->store() and
 * the requests the server recorded. Preparation has to come before the call, because the request
 * is built and answered inside runToEnd().
 */
#include "http/client/ApiChannel.h"
#include "http/client/BaseInterceptor.h"
#include "l10n/S.h"
#include "prefs/PrefKeys.h"
#include "session/Utils.h"
#include "support/ApiTestEnvironment.h"
#include "support/LoopbackHttpServer.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryFile>
#include <QTest>
#include <QUrlQuery>

#include <cstdio>
#include <unistd.h>

using namespace kestro;
using namespace Qt::StringLiterals;
using test::ApiTestEnvironment;
using test::LoopbackHttpServer;
using test::runToEnd;
using Reply = LoopbackHttpServer::Reply;

namespace {

const QString kHostA = u"127.0.0.61"_s;
const QString kHostB = u"127.0.0.62"_s;
const QString kHostC = u"127.0.0.63"_s;
// Expected alike for a 500, a refused connection and a timeout; the tests tell these apart by the
// error kind and the stored host index.
constexpr char kNetworkMessage[] = "Network error, please retry or check your device network";

QString md5(const QByteArray& bytes)
{
    // toHex() gives 32 lower-case digits, the form in which the did and sign parameters are
    // compared.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// What the process writes to standard output (the debug log) while alive.
class StdoutCapture
{
public:
    // Redirects the file descriptor rather than a stream object, so output is caught whether it
    // comes through stdio or a direct write to descriptor 1.
    StdoutCapture()
    {
        m_file.open();
        // Text buffered before the capture belongs to the real output; unflushed, it would end up
        // in the file later.
        std::fflush(stdout);
        // Keeps a second descriptor for the real output, since the dup2() below closes the
        // original one.
        m_saved = dup(STDOUT_FILENO);
        dup2(m_file.handle(), STDOUT_FILENO);
    }
    // Brings standard output back even when a failed check returns from the test before text() is
    // called.
    ~StdoutCapture() { restore(); }

    // Ends the capture as well as reading it: output written after this call goes to the real
    // standard output again.
    QByteArray text()
    {
        restore();
        // Writes through the redirected descriptor moved the file offset it shares with m_file, so
        // reading has to start over from the beginning.
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    void restore()
    {
        // Makes a second call harmless: text() restores first, and the destructor then finds -1
        // and does nothing.
        if (m_saved < 0)
            return;
        // Pushes buffered text into the file while descriptor 1 still points there. Flushed after
        // the switch, it would be missing from the capture.
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
        m_saved = -1;
    }

    QTemporaryFile m_file;
    // Descriptor of the real standard output while the capture runs, -1 when there is nothing to
    // restore.
    int m_saved = -1;
};

} // namespace

// Request decoration and the response/error handling, seen from a real HTTP
// server on loopback.
class InterceptorTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<ApiTestEnvironment>(kHostA, kHostB, kHostC);
        m_server = std::make_unique<LoopbackHttpServer>();
        // This is the address of host index 0. A failed check in init() makes Qt Test skip the
        // test function, so no test runs without its server.
        QVERIFY(m_server->listen(kHostA, ApiTestEnvironment::kEntry0Port));
    }

    void cleanup()
    {
        m_server.reset();
        m_env.reset();
        // The timeout is set through a static function and so outlives m_env. Doing this here, not
        // at the end of the test that shortens it, also covers a test that stopped early on a
        // failed check.
        ApiChannel::setTimeoutForTesting(std::chrono::milliseconds(0));
    }

    // --- request decoration ---

    void signedRequestCarriesHeadersAndTenParameters()
    {
        m_env->store().setString(PrefKeys::pref_api_user_token, u"tok-123"_s);
        m_env->store().setString(PrefKeys::pref_device_id, u"dev-1"_s);
        m_env->facts.languageTag = u"zh-Hant-HK"_s;
        // 499.999 ms past the second rounds down, so both the signature and _t must use
        // 1700000000.
        m_env->facts.clock = std::chrono::microseconds(1'700'000'000'499'999);
        m_env->facts.build = u"42"_s;
        // Non-ASCII and an apostrophe prove the encoding reaches the wire unchanged.
        m_env->facts.runner.answer = [](const QString& program, const QStringList&) {
            CommandResult result;
            result.started = true;
            result.exitCode = 0;
            // The two answers are joined into the dn parameter: "jürgen" and "Debian" become
            // "jürgen's Debian". The line breaks and the "Distributor ID:" label must not reach
            // the wire.
            result.standardOutput = program == u"whoami"_s
                ? QByteArray("jürgen\n")
                : QByteArray("Distributor ID:\tDebian\n");
            return result;
        };

        const auto outcome = runToEnd(m_env->client().userInfo());
        QVERIFY(!outcome.failed());
        QCOMPARE(m_server->requests().size(), 1);
        const auto& request = m_server->requests().first();

        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path(), QByteArray("/api/v1/user/info"));
        // The browser string does not follow the platform facts: the same request reports os=linux
        // in its query.
        QCOMPARE(request.header("user-agent"),
                 QByteArray("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
                            "(KHTML, like Gecko) Chrome/112.0.0.0 Safari/537.36"));
        // The stored token is sent as it is, with no scheme word such as Bearer before it.
        QCOMPARE(request.header("authorization"), QByteArray("tok-123"));
        // Method, path, rounded seconds and secret are joined without separators before hashing.
        // The query is not part of the signed text.
        const QString sign
            = md5("GET/api/v1/user/info1700000000" + QByteArray(ApiTestEnvironment::kSecret));
        // Comparing the raw query checks order and escaping together: ü is sent as %C3%BC, the
        // apostrophe as %27 and the space as a plus. An empty aff still appears as "aff=".
        QCOMPARE(request.query(),
                 "aff=&did=" + md5("dev-1").toLatin1()
                     + "&country=HK&language=zh-Hant-HK&os=linux&osv=6.1.0-test"
                       "&dn=j%C3%BCrgen%27s+Debian&version=42&sign="
                     + sign.toLatin1() + "&_t=1700000000");
    }

    void signedOutSendsNoAuthorization()
    {
        const auto outcome = runToEnd(m_env->client().isLogin());
        QVERIFY(!outcome.failed());
        const auto& request = m_server->requests().first();
        // Without a stored token the header has to be missing altogether, not present with an
        // empty value.
        QVERIFY(!request.hasHeader("authorization"));
        QUrlQuery query(QString::fromLatin1(request.query()));
        QStringList keys;
        for (const auto& item : query.queryItems())
            keys << item.first;
        // All ten parameters are sent when signed out too, and the list comparison also fixes
        // their order.
        QCOMPARE(keys,
                 (QStringList { u"aff"_s, u"did"_s, u"country"_s, u"language"_s, u"os"_s, u"osv"_s,
                                u"dn"_s, u"version"_s, u"sign"_s, u"_t"_s }));
    }

    void absentDeviceIdIsTakenFromThePlatformAndStored()
    {
        m_env->facts.machine = u"machine-xyz"_s;
        QVERIFY(!runToEnd(m_env->client().lines()).failed());
        // The store receives the plain identifier, while the request carries only its MD5 digest.
        QCOMPARE(m_env->store().getString(PrefKeys::pref_device_id),
                 std::optional(u"machine-xyz"_s));
        QVERIFY(m_server->requests().first().query().contains(
            QByteArray("did=" + md5("machine-xyz").toLatin1())));
    }

    void storedEmptyDeviceIdStaysEmpty()
    {
        // An empty stored value still counts as stored, so the machine identifier set below must
        // be neither used nor written over it.
        m_env->store().setString(PrefKeys::pref_device_id, QString());
        m_env->facts.machine = u"machine-xyz"_s;
        QVERIFY(!runToEnd(m_env->client().lines()).failed());
        QCOMPARE(m_env->store().getString(PrefKeys::pref_device_id), std::optional(QString()));
        QVERIFY(m_server->requests().first().query().startsWith("aff=&did=&country="));
    }

    // --- answers ---

    void serviceCodes_data()
    {
        QTest::addColumn<QByteArray>("body");
        // An empty list means that nothing may be shown, as for the two success rows.
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<qint64>("code");

        QTest::newRow("success") << QByteArray(R"({"code":200})") << QStringList() << qint64(200);
        // 200.0 is the same number as 200, so it has to count as success and reach the caller as
        // the integer 200.
        QTest::newRow("success written with a fraction")
            << QByteArray(R"({"code":200.0})") << QStringList() << qint64(200);
        QTest::newRow("known code")
            << QByteArray(R"({"code":10018})")
            << QStringList { u"This account has reached the upper limit for logging in to the device"_s }
            << qint64(10018);
        // A code with no text of its own is shown as the letter E followed by the number.
        QTest::newRow("code without a text")
            << QByteArray(R"({"code":99999})") << QStringList { u"E99999"_s } << qint64(99999);
        // Beyond 2^53 a double rounds the last digits away.
        QTest::newRow("code with more digits than a double holds")
            << QByteArray(R"({"code":2222222222222222201})")
            << QStringList { u"E2222222222222222201"_s } << qint64(2222222222222222201);
    }

    void serviceCodes()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, messages);
        // An integer column, because neighbouring doubles near 2222222222222222201 lie 256 apart
        // and could not tell a wrong last digit from the right one.
        QFETCH(qint64, code);
        m_server->answerAlways(Reply::json(body));
        const auto outcome = runToEnd(m_env->client().userInfo());
        // A service code is the caller's business, not a failed call.
        QVERIFY(!outcome.failed());
        QCOMPARE(m_env->screen.messages, messages);
        // The caller sees the very code the message was chosen by.
        QCOMPARE(outcome.value->code, std::optional<qint64>(code));
        // The busy indicator belongs to the caller's scope, not to this layer.
        QCOMPARE(m_env->screen.busyHidden, 0);
    }

    void serviceCodeInTheInterfaceLanguage()
    {
        S::load(AppLocale::fromTag(u"zh_CN"_s));
        m_server->answerAlways(Reply::json(R"({"code":10018})"));
        const auto outcome = runToEnd(m_env->client().userInfo());
        // Reset before the checks, since a failing one returns at once and would leave the Chinese
        // texts loaded for later tests. The message is already recorded by now, so the reset does
        // not affect it.
        S::resetForTesting();
        QVERIFY(!outcome.failed());
        QCOMPARE(m_env->screen.messages, QStringList { u"此账号登录设备已达上限"_s });
    }

    void decryption_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("entities"); // JSON of what the caller sees; empty: call fails

        // Ciphertexts made with `openssl enc -aes-128-cbc` under the test key and a zero IV.
        QTest::newRow("JSON array") << QByteArray(
            R"({"code":200,"encrypted":true,"entities":"oE2V3RtVJFCe0Ach66E2mxtiYPqty5xQIOdjTF+l3So="})")
                                    << QByteArray(R"([{"lid":"a1","name":"Tokyo"}])");
        // Decrypted text that is not valid JSON reaches the caller as a plain string instead of
        // failing the call.
        QTest::newRow("plain words") << QByteArray(
            R"({"code":200,"encrypted":true,"entities":"SKNLCdWGRv41/1YCVrDSzjoArwbXYu62647eMxilGes="})")
                                     << QByteArray(R"("plain words here")");
        // Decrypted text that parses as JSON keeps its type: the caller gets the number 42, not
        // the string "42".
        QTest::newRow("a number") << QByteArray(
            R"({"code":200,"encrypted":true,"entities":"rMO9EdvXEdOlVFS/JDxKrg=="})")
                                  << QByteArray("42");
        // The same text as in the row above, but passed through untouched because the flag is
        // false.
        QTest::newRow("not encrypted")
            << QByteArray(R"({"code":200,"encrypted":false,"entities":"rMO9EdvXEdOlVFS/JDxKrg=="})")
            << QByteArray(R"("rMO9EdvXEdOlVFS/JDxKrg==")");
        // The string "true" is not the boolean, so the entities stay as they were sent.
        QTest::newRow("only JSON true counts") << QByteArray(
            R"({"code":200,"encrypted":"true","entities":"rMO9EdvXEdOlVFS/JDxKrg=="})")
                                               << QByteArray(R"("rMO9EdvXEdOlVFS/JDxKrg==")");
        // Entities that could not be decrypted do no harm here: with a code other than 200 they
        // are handed over as they are and the call still succeeds.
        QTest::newRow("service error skips decryption")
            << QByteArray(R"({"code":10001,"encrypted":true,"entities":"not base64 at all"})")
            << QByteArray(R"("not base64 at all")");
        QTest::newRow("broken Base64")
            << QByteArray(R"({"code":200,"encrypted":true,"entities":"%%%not-base64%%%"})")
            << QByteArray();
        // 16 Base64 characters, two of them padding, give 10 bytes, which is less than one 16-byte
        // AES block.
        QTest::newRow("not whole blocks")
            << QByteArray(R"({"code":200,"encrypted":true,"entities":"MDEyMzQ1Njc4OQ=="})")
            << QByteArray();
        // 24 Base64 characters with two padding signs give exactly 16 bytes. The length is valid,
        // so the rejection has to come from the padding inside the block.
        QTest::newRow("bad padding")
            << QByteArray(R"({"code":200,"encrypted":true,"entities":"qFrSr30+96VPandK1/68Qg=="})")
            << QByteArray();
        // An array marked as encrypted holds no text to decrypt, so the call fails instead of
        // returning the array.
        QTest::newRow("entities not text")
            << QByteArray(R"({"code":200,"encrypted":true,"entities":[1]})") << QByteArray();
    }

    void decryption()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, entities);
        m_server->answerAlways(Reply::json(body));
        // sendVerify's record keeps entities as decoded, whatever they are.
        const auto outcome = runToEnd(m_env->client().sendVerify(Register {}));
        if (entities.isEmpty()) {
            QVERIFY(outcome.failed());
            QVERIFY(outcome.error);
            // Kept apart from Status, reported for a 403, and from NoAnswer, reported for a
            // refused or silent connection: here an answer came but its content could not be used.
            QCOMPARE(outcome.error->kind(), ApiRequestError::Kind::UnusableAnswer);
            return;
        }
        QVERIFY2(!outcome.failed(), outcome.error ? outcome.error->what() : "");
        QVERIFY(outcome.value->entities);
        // QJsonDocument accepts only an array or an object at the top level, so a bare value is
        // wrapped first: 42 is parsed as [42] and taken out again.
        const QJsonValue expected = QJsonDocument::fromJson("[" + entities + "]").array().at(0);
        QCOMPARE(*outcome.value->entities, expected);
    }

    // --- failures ---

    void forbidden_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // True for 1002 and 1003, which concern the token. The two signature codes, 1001 and 1004,
        // ask for the device time to be corrected and keep the sign-in.
        QTest::addColumn<bool>("tokenRemoved");

        QTest::newRow("1001")
            << QByteArray(R"({"code":1001})")
            << u"The server cannot validate the signatures, please correct your device time"_s
            << false;
        QTest::newRow("1002") << QByteArray(R"({"code":1002})")
                              << u"The server cannot validate the token, please login again"_s
                              << true;
        QTest::newRow("1003") << QByteArray(R"({"code":1003})")
                              << u"The token is expired, please login again"_s << true;
        QTest::newRow("1004") << QByteArray(R"({"code":1004})")
                              << u"The signatures is expired, please correct your device time"_s
                              << false;
        // An unlisted code falls back to a message naming the HTTP status, not to the E-number
        // form used for service codes.
        QTest::newRow("other code")
            << QByteArray(R"({"code":1005})")
            << u"The request returned an invalid status code of 403."_s << false;
        // A code sent as text is not read as a number; otherwise this row would remove the token
        // as 1003 does.
        QTest::newRow("code as text")
            << QByteArray(R"({"code":"1003"})")
            << u"The request returned an invalid status code of 403."_s << false;
        QTest::newRow("no body") << QByteArray()
                                 << u"The request returned an invalid status code of 403."_s
                                 << false;
    }

    void forbidden()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(bool, tokenRemoved);
        PreferencesStore& store = m_env->store();
        store.setString(PrefKeys::pref_api_user_token, u"tok"_s);
        store.setString(PrefKeys::pref_api_user_info, u"{}"_s);
        store.setString(PrefKeys::pref_api_user_email, u"a@b.c"_s);
        store.setInt(PrefKeys::pref_api_user_uid, 42);
        // Stored explicitly so that an unwanted move to the next host would show up as 1.
        store.setInt(PrefKeys::pref_api_host_index, 0);
        m_server->answerAlways(Reply::json(body, 403));

        const auto outcome = runToEnd(m_env->client().userInfo());
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->kind(), ApiRequestError::Kind::Status);
        QCOMPARE(outcome.error->status(), std::optional(403));
        QCOMPARE(m_env->screen.messages, QStringList { message });
        // The busy indicator belongs to the caller's scope, not to this layer.
        QCOMPARE(m_env->screen.busyHidden, 0);
        // Token and user info stand or fall together, while the e-mail address must survive in
        // every row.
        QCOMPARE(store.getString(PrefKeys::pref_api_user_token).has_value(), !tokenRemoved);
        QCOMPARE(store.getString(PrefKeys::pref_api_user_info).has_value(), !tokenRemoved);
        QCOMPARE(store.getString(PrefKeys::pref_api_user_email), std::optional(u"a@b.c"_s));
        QCOMPARE(QCoro::waitFor(Utils::islogin()), !tokenRemoved);
        // A 403 proves that the host can be reached, so the index must not move.
        QCOMPARE(store.getInt(PrefKeys::pref_api_host_index), std::optional<qint64>(0));
    }

    void serverErrorKeepsTheHost()
    {
        m_env->store().setInt(PrefKeys::pref_api_host_index, 0);
        m_server->answerAlways(Reply::json(R"({"code":500})", 500));
        const auto outcome = runToEnd(m_env->client().lines());
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->status(), std::optional(500));
        // The code in the body is ignored on a 500: the network text is the only message, with no
        // "E500" beside it.
        QCOMPARE(m_env->screen.messages, QStringList { QString::fromLatin1(kNetworkMessage) });
        // Any HTTP answer, even an error, keeps the host; compare the refused and silent cases
        // below, which move on.
        QCOMPARE(m_env->store().getInt(PrefKeys::pref_api_host_index), std::optional<qint64>(0));
    }

    // Each row: the stored index, the address the failing request goes to
    // (nothing listens there), and the entry the next client must reach.
    void refusedConnectionRotatesHost_data()
    {
        QTest::addColumn<int>("storedIndex");
        QTest::addColumn<QString>("nextHost");
        QTest::addColumn<int>("nextPort");
        QTest::addColumn<int>("nextIndex");

        QTest::newRow("0 -> 1") << 0 << kHostA << 80 << 1;
        QTest::newRow("4 -> 5") << 4 << kHostC << 80 << 5;
        // 5 is the last index, so the next one wraps round to 0.
        QTest::newRow("5 -> 0") << 5 << kHostA << 5087 << 0;
    }

    void refusedConnectionRotatesHost()
    {
        QFETCH(int, storedIndex);
        QFETCH(QString, nextHost);
        QFETCH(int, nextPort);
        QFETCH(int, nextIndex);
        // Freeing entry 0 also matters for the last row, whose own server has to listen at that
        // address further down.
        m_server.reset(); // entry 0 refuses too
        m_env->store().setInt(PrefKeys::pref_api_host_index, storedIndex);

        const auto failed = runToEnd(m_env->client().lines());
        QVERIFY(failed.error);
        QCOMPARE(failed.error->kind(), ApiRequestError::Kind::NoAnswer);
        QCOMPARE(m_env->screen.messages, QStringList { QString::fromLatin1(kNetworkMessage) });
        QCOMPARE(m_env->store().getInt(PrefKeys::pref_api_host_index),
                 std::optional<qint64>(nextIndex));

        LoopbackHttpServer next;
        // Two rows bind port 80, and on Linux a process normally needs a privilege for ports below
        // 1024.
        QVERIFY(next.listen(nextHost, quint16(nextPort)));
        QVERIFY(!runToEnd(m_env->client().lines()).failed());
        // The failed call is not repeated on the new host: only the second call arrives there.
        QCOMPARE(next.requests().size(), 1);
    }

    void silentServerTimesOutAndRotates()
    {
        ApiChannel::setTimeoutForTesting(std::chrono::milliseconds(300));
        m_env->store().setInt(PrefKeys::pref_api_host_index, 0);
        m_server->answerAlways(Reply::never());
        QElapsedTimer clock;
        clock.start();
        const auto outcome = runToEnd(m_env->client().lines());
        // Well above the 300 ms set here and below the production 10 s, so a call that ignored the
        // shortened timeout would fail this check.
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->kind(), ApiRequestError::Kind::NoAnswer);
        // The server did receive the request, and exactly once: a timeout leads to no second
        // attempt.
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_env->screen.messages, QStringList { QString::fromLatin1(kNetworkMessage) });
        QCOMPARE(m_env->store().getInt(PrefKeys::pref_api_host_index), std::optional<qint64>(1));
    }

    void productionTimeoutIsTenSeconds()
    {
        // Other tests shorten the timeout, so none of them would notice if the constant changed.
        QCOMPARE(ApiChannel::kTimeout, std::chrono::milliseconds(10000));
    }

    void failureLogNeverCarriesSecrets()
    {
        m_env->store().setString(PrefKeys::pref_api_user_token, u"secret-token-value"_s);
        m_server->answerAlways(Reply::json(R"({"code":1005})", 403));
        Login login;
        login.email = u"a@b.c"_s;
        login.password = u"hunter2-password"_s;
        StdoutCapture capture;
        const auto outcome = runToEnd(m_env->client().login(login));
        // Taken before the checks, so that their failure messages go to the real output and not
        // into the captured log.
        const QByteArray log = capture.text();
        QVERIFY(outcome.error);
        // Shows that the password really was sent; otherwise its absence from the log would prove
        // nothing.
        QVERIFY(m_server->requests().first().body.contains("hunter2-password"));
        QVERIFY2(log.contains(QStringLiteral("APIClient网络请求返回错误1--------->").toUtf8()),
                 log.constData());
        // The log has to contain the failure for the two absence checks below to mean anything.
        QVERIFY2(log.contains("403"), log.constData());
        QVERIFY(!log.contains("secret-token-value"));
        QVERIFY(!log.contains("hunter2-password"));
    }

    void closedScreenGetsNoCallsButTheCallEnds()
    {
        // A separate screen, because it has to be destroyed while m_env and its own screen live
        // on.
        auto screen = std::make_unique<test::RecordingScreenContext>();
        auto client = QCoro::waitFor(APIClient::create(screen.get(), m_env->config));
        screen.reset();
        // 10018 is a code with a message, so handling this answer would normally call the screen
        // that no longer exists.
        m_server->answerAlways(Reply::json(R"({"code":10018})"));
        QVERIFY(!runToEnd(client.userInfo()).failed());
    }

private:
    // Declared before m_server, so that destruction in reverse order takes the server down first,
    // as cleanup() does.
    std::unique_ptr<ApiTestEnvironment> m_env;
    std::unique_ptr<LoopbackHttpServer> m_server;
};

// Creates a QCoreApplication, which the event loop needs, without requiring a display.
QTEST_GUILESS_MAIN(InterceptorTest)
#include "tst_interceptor.moc"
