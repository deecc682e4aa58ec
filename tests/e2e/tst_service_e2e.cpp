// A new user's first minutes, as the client's own API layer performs them
// against the reference service: sign up with the mailed code, sign in, list
// lines and devices, and fetch a line's configuration. Every request the
// service saw must have carried a valid signature and all ten parameters.
#include "http/model/CacheEncoding.h"
#include "prefs/PrefKeys.h"
#include "session/Utils.h"
#include "support/ApiTestEnvironment.h"
#include "support/RefService.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace kestro;
using namespace kestro::test;

namespace {
// The first of the three loopback hosts given to the environment, and the one address the service
// listens on, so host index 0 in the store leads to it.
const QString kHost = QStringLiteral("127.0.0.71");
}

// The slots run in the order they are declared and share one service and one preferences store.
// What a test leaves in either, such as the signed-in token or a changed host index, is still
// there for the next one.
class TestServiceE2E : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<RefService> m_service;
    std::unique_ptr<ApiTestEnvironment> m_env;

    // Builds a new client for each call and runs the event loop until the coroutine has finished,
    // so calling code can stay sequential. A token or host index written to the store between two
    // calls is in place before the next client is created.
    RestClient client() { return QCoro::waitFor(APIClient::create(&m_env->screen, m_env->config)); }

private slots:
    void initTestCase()
    {
        // The service comes up first, since everything later talks to it. If it fails to start,
        // QVERIFY2 returns from here, Qt Test skips the tests, and cleanupTestCase() still runs
        // with m_env null, which reset() accepts.
        m_service = std::make_unique<RefService>(kHost, ApiTestEnvironment::kEntry0Port);
        QVERIFY2(m_service->isRunning(), qPrintable(m_service->errorText()));
        m_env = std::make_unique<ApiTestEnvironment>(kHost, QStringLiteral("127.0.0.72"),
                                                     QStringLiteral("127.0.0.73"));
        // The service shares the development build's secret and payload key.
        m_env->config.signingSecret = BuildConfig::compiledIn().signingSecret;
        m_env->config.payloadKey = BuildConfig::compiledIn().payloadKey;
        // The service refuses signatures more than a few minutes off its clock.
        m_env->facts.clock = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::system_clock::now().time_since_epoch());
    }

    // Each step feeds the next: the mailed code completes the form, the form's password signs in,
    // and the sign-in answer fills the store before the signed-in calls. A failed check returns at
    // once, so no step runs on a missing value.
    void newUserSignsUpSignsInAndConnects()
    {
        const QString email = QStringLiteral("newcomer@kestro.test");
        Register form;
        form.email = email;
        // The form goes out twice: here with only the email filled in, and below with the code and
        // both passwords added.
        const auto sent = runToEnd(client().sendVerify(form));
        QVERIFY(!sent.failed());
        QCOMPARE(sent.value->code, 200);

        // The code is read from the service's development mailbox, which stands in for the user's
        // inbox. An unknown email would give an empty code and stop at the check below.
        const QJsonObject mail
            = m_service->dev("GET", QStringLiteral("/dev/mailbox?email=") + email).object();
        form.emailCode = mail.value(QLatin1String("code")).toString();
        QVERIFY(!form.emailCode.isEmpty());
        form.password = QStringLiteral("secret-123");
        form.password2 = form.password;
        const auto registered = runToEnd(client().registerUser(form));
        QVERIFY(!registered.failed());
        QCOMPARE(registered.value->code, 200);

        Login login;
        login.email = email;
        login.password = form.password;
        const auto signedIn = runToEnd(client().login(login));
        QVERIFY(!signedIn.failed());
        QCOMPARE(signedIn.value->code, 200);
        const UserInfo& user = *signedIn.value->entities;
        QVERIFY(user.token && user.uid);
        // Each write is waited for, so islogin() and the clients created afterwards find the
        // token, email and uid already stored.
        QCoro::waitFor(m_env->store().setString(PrefKeys::pref_api_user_token, *user.token));
        QCoro::waitFor(m_env->store().setString(PrefKeys::pref_api_user_email, email));
        QCoro::waitFor(m_env->store().setInt(PrefKeys::pref_api_user_uid, *user.uid));
        QVERIFY(QCoro::waitFor(Utils::islogin()));

        const auto lines = runToEnd(client().lines());
        QVERIFY(!lines.failed());
        QVERIFY(!lines.value->entities->isEmpty());
        const auto devices = runToEnd(client().devices());
        QVERIFY(!devices.failed());
        QCOMPARE(devices.value->code, 200);

        LineConnect connect;
        connect.lid = *lines.value->entities->first().lid;
        connect.mode = QStringLiteral("global");
        connect.interfaces = QStringLiteral("proxy");
        const auto line = runToEnd(client().lineConnect(connect));
        QVERIFY(!line.failed());
        QCOMPARE(line.value->result, true);
        // The configuration arrives as a string inside the answer, so it needs a second parse of
        // its own. Text that isn't valid JSON gives a null document, and isObject() then fails.
        const QJsonDocument core = QJsonDocument::fromJson(line.value->entities->data->toUtf8());
        QVERIFY(core.isObject());
        QVERIFY(core.object().contains(QLatin1String("inbounds")));

        const QJsonArray log = m_service->dev("GET", QStringLiteral("/dev/requests")).array();
        // Six is the number of API calls made above: sendVerify, registerUser, login, lines,
        // devices and lineConnect. The lower bound also keeps an empty log from passing the loop
        // below without a single check.
        QVERIFY(log.size() >= 6);
        for (const QJsonValue& entry : log) {
            const QJsonObject request = entry.toObject();
            const QString what = request.value(QLatin1String("path")).toString();
            QVERIFY2(request.value(QLatin1String("sign_valid")).toBool(), qPrintable(what));
            QVERIFY2(request.value(QLatin1String("params_ok")).toBool(), qPrintable(what));
            QVERIFY2(request.value(QLatin1String("warnings")).toArray().isEmpty(),
                     qPrintable(what + QString::fromUtf8(QJsonDocument(request).toJson())));
        }
    }

    void encryptedAnswersReadTheSame()
    {
        const auto plain = runToEnd(client().plans());
        QVERIFY(!plain.failed());
        // Encryption is switched on for one call only and off again before any check. QVERIFY
        // returns on failure, so checking first could leave the service encrypting for the tests
        // that follow.
        m_service->dev("POST", QStringLiteral("/dev/config"), "{\"encrypt\": true}");
        const auto encrypted = runToEnd(client().plans());
        m_service->dev("POST", QStringLiteral("/dev/config"), "{\"encrypt\": false}");
        QVERIFY(!encrypted.failed());
        // Compares the two lists in their written form, so a difference in any field that
        // writeList() puts out shows up.
        QCOMPARE(writeList(*encrypted.value->entities), writeList(*plain.value->entities));
    }

    // Every row asks for its fault once (count 1). The first lines() call uses it up, which is why
    // the second call in the same test can expect a normal answer.
    void brokenAnswersEndTheCallCleanly_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::newRow("not json") << QByteArray(R"({"mode": "not_json", "count": 1})");
        QTest::newRow("no code") << QByteArray(R"({"mode": "no_code", "count": 1})");
        QTest::newRow("wrong type") << QByteArray(R"({"mode": "wrong_type", "count": 1})");
        QTest::newRow("bad ciphertext") << QByteArray(R"({"mode": "bad_ciphertext", "count": 1})");
        QTest::newRow("server error")
            << QByteArray(R"({"mode": "status", "status": 500, "count": 1})");
    }
    void brokenAnswersEndTheCallCleanly()
    {
        QFETCH(QByteArray, fault);
        m_service->dev("POST", QStringLiteral("/dev/misbehave"), fault);
        const auto outcome = runToEnd(client().lines());
        QVERIFY(outcome.failed());
        QVERIFY(outcome.error.has_value());
        // The next call is served normally again.
        QVERIFY(!runToEnd(client().lines()).failed());
    }

    // The service's hostile answers: one that never ends and a redirect to
    // another origin. Both end the call as unanswered (so the next client
    // tries the next host), and the other origin never sees the request.
    void hostileAnswersAreCutOff_data()
    {
        // The path in each fault ties it to the lines request, and the second column is a fragment
        // that the error's text must contain, so a call that ended for another reason doesn't
        // pass.
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QString>("why");
        QTest::newRow("endless answer")
            << QByteArray(R"({"mode": "endless", "count": 1, "path": "/api/v1/user/lines"})")
            << QStringLiteral("answer over");
        QTest::newRow("redirect to another origin")
            << QByteArray(R"({"mode": "redirect", "count": 1, "path": "/api/v1/user/lines"})")
            << QStringLiteral("redirect");
    }
    void hostileAnswersAreCutOff()
    {
        QFETCH(QByteArray, fault);
        QFETCH(QString, why);
        m_service->dev("POST", QStringLiteral("/dev/reset"));
        m_env->store().setString(PrefKeys::pref_api_user_token, QStringLiteral("not-for-others"));
        // Starting from index 0 gives the check after the call its meaning: a stored 1 shows that
        // the unanswered call moved on by exactly one host.
        m_env->store().setInt(PrefKeys::pref_api_host_index, 0);
        m_service->dev("POST", QStringLiteral("/dev/misbehave"), fault);

        const auto outcome = runToEnd(client().lines());
        QVERIFY(outcome.error.has_value());
        QCOMPARE(outcome.error->kind(), ApiRequestError::Kind::NoAnswer);
        QVERIFY2(QString::fromUtf8(outcome.error->what()).contains(why), outcome.error->what());
        QCOMPARE(m_env->store().getInt(PrefKeys::pref_api_host_index), std::optional<qint64>(1));
        QCOMPARE(m_service->dev("GET", QStringLiteral("/dev/misbehave/caught")).array().size(), 0);
        // Puts the index back to the service's own host. A row that fails earlier never gets here,
        // but the next row sets 0 itself before its call.
        m_env->store().setInt(PrefKeys::pref_api_host_index, 0);
    }

    void cleanupTestCase()
    {
        // Taken down in the reverse order of set-up, so the service outlives the environment that
        // points at it.
        m_env.reset();
        m_service.reset();
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication, which supplies the event loop that
// QCoro::waitFor() needs, without requiring a display.
QTEST_GUILESS_MAIN(TestServiceE2E)
#include "tst_service_e2e.moc"
