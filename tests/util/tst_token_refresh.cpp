/*
 * Runs Utils::refreshTokenAtStartup against a local HTTP server, then looks at what the server was
 * asked, which token is stored and what the screen was told. The environment holds the store, the
 * screen and the configuration; the server plays the API. Each test sets up the stored token and
 * the answer first, because waitFor() returns only when the whole check has ended.
 */
#include "prefs/PrefKeys.h"
#include "support/ApiTestEnvironment.h"
#include "support/LoopbackHttpServer.h"
#include "util/Utils.h"

#include <QTest>

using namespace kestro;
using namespace Qt::StringLiterals;
using test::ApiTestEnvironment;
using test::LoopbackHttpServer;
using Reply = LoopbackHttpServer::Reply;

namespace {

// Given to the environment and listened on by the server: the two must agree, or no request
// arrives.
const QString kHostA = u"127.0.0.67"_s;

} // namespace

Q_DECLARE_METATYPE(Reply)

// The start-up check of the stored login: only a confirmed login with a
// token in the answer replaces the stored token.
class TokenRefreshTest : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls this before every test and every data row, so the request count starts from zero
    // each time.
    void init()
    {
        m_env = std::make_unique<ApiTestEnvironment>(kHostA, u"127.0.0.68"_s, u"127.0.0.69"_s);
        m_server = std::make_unique<LoopbackHttpServer>();
        QVERIFY(m_server->listen(kHostA, ApiTestEnvironment::kEntry0Port));
    }

    void cleanup()
    {
        // Also runs after noAnswerEndsQuietly(), which has already dropped the server; resetting
        // an empty pointer does nothing.
        m_server.reset();
        m_env.reset();
    }

    void refresh_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("tokenAfter");

        QTest::newRow("confirmed with a token")
            << Reply::json(R"({"code":200,"result":true,"entities":{"uid":42,"token":"fresh"}})")
            << u"fresh"_s;
        // A token in the answer is not enough: without a true result the old one stays.
        QTest::newRow("not confirmed")
            << Reply::json(R"({"code":200,"result":false,"entities":{"token":"fresh"}})")
            << u"old"_s;
        QTest::newRow("result missing")
            << Reply::json(R"({"code":200,"entities":{"token":"fresh"}})") << u"old"_s;
        QTest::newRow("confirmed without entities")
            << Reply::json(R"({"code":200,"result":true})") << u"old"_s;
        QTest::newRow("confirmed without a token")
            << Reply::json(R"({"code":200,"result":true,"entities":{"uid":42}})") << u"old"_s;
        QTest::newRow("server error") << Reply::json(R"({"code":500})", 500) << u"old"_s;
        // Well-formed JSON, but the result is a string where a boolean is expected.
        QTest::newRow("unreadable answer")
            << Reply::json(R"({"code":200,"result":"yes"})") << u"old"_s;
    }

    void refresh()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, tokenAfter);
        // Differs from the "fresh" of the answers, so the final comparison shows whether the token
        // was replaced or kept.
        m_env->store().setString(PrefKeys::pref_api_user_token, u"old"_s);
        m_server->answerAlways(reply);

        // Never throws, whatever the answer.
        QCoro::waitFor(Utils::refreshTokenAtStartup(&m_env->screen, m_env->config));
        // Exactly one request in every row, so a failed answer must not lead to a second attempt.
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->requests().first().path(), QByteArray("/api/v1/user/islogin"));
        // The token is sent bare, with no scheme such as Bearer before it.
        QCOMPARE(m_server->requests().first().header("authorization"), QByteArray("old"));
        QCOMPARE(m_env->store().getString(PrefKeys::pref_api_user_token),
                 std::optional(tokenAfter));
    }

    void signedOutStillAsks()
    {
        // With no token stored the question is still asked, only without the header, and a refusal
        // must leave the store without a token rather than with an empty one.
        m_server->answerAlways(Reply::json(R"({"code":200,"result":false})"));
        QCoro::waitFor(Utils::refreshTokenAtStartup(&m_env->screen, m_env->config));
        QCOMPARE(m_server->requests().size(), 1);
        QVERIFY(!m_server->requests().first().hasHeader("authorization"));
        QVERIFY(!m_env->store().getString(PrefKeys::pref_api_user_token));
    }

    void noAnswerEndsQuietly()
    {
        // With nothing listening any more the connection fails. Comparing the whole list also
        // catches a message shown twice.
        m_server.reset();
        QCoro::waitFor(Utils::refreshTokenAtStartup(&m_env->screen, m_env->config));
        QCOMPARE(m_env->screen.messages,
                 QStringList { u"Network error, please retry or check your device network"_s });
    }

private:
    std::unique_ptr<ApiTestEnvironment> m_env;
    std::unique_ptr<LoopbackHttpServer> m_server;
};

QTEST_GUILESS_MAIN(TokenRefreshTest)
#include "tst_token_refresh.moc"
