#include "account/ApiAccountService.h"
#include "account/DeviceList.h"
#include "prefs/PrefKeys.h"
#include "session/LoginKeys.h"
#include "session/Session.h"
#include "session/Utils.h"
#include "support/ApiTestEnvironment.h"
#include "support/LoopbackHttpServer.h"

#include <QTest>

using namespace kestro;
using namespace Qt::StringLiterals;
using test::ApiTestEnvironment;
using test::LoopbackHttpServer;
using Reply = LoopbackHttpServer::Reply;

namespace {

const QString kHostA = u"127.0.0.67"_s;

} // namespace

Q_DECLARE_METATYPE(Reply)

// The start-up check of the stored login: only a confirmed login with a
// token in the answer replaces the stored token.
class TokenRefreshTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<ApiTestEnvironment>(kHostA, u"127.0.0.68"_s, u"127.0.0.69"_s);
        m_server = std::make_unique<LoopbackHttpServer>();
        QVERIFY(m_server->listen(kHostA, ApiTestEnvironment::kEntry0Port));
    }

    void cleanup()
    {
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
        QTest::newRow("unreadable answer")
            << Reply::json(R"({"code":200,"result":"yes"})") << u"old"_s;
    }

    void refresh()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, tokenAfter);
        m_env->prefs.signIn();
        m_env->store().setString(PrefKeys::pref_api_user_token, u"old"_s);
        m_server->answerAlways(reply);

        // Never throws, whatever the answer.
        QCoro::waitFor(Utils::refreshTokenAtStartup(&m_env->screen, m_env->config));
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->requests().first().path(), QByteArray("/api/v1/user/islogin"));
        QCOMPARE(m_server->requests().first().header("authorization"), QByteArray("old"));
        QCOMPARE(m_env->store().getString(PrefKeys::pref_api_user_token),
                 std::optional(tokenAfter));
    }

    void signedOutStillAsks()
    {
        m_server->answerAlways(Reply::json(R"({"code":200,"result":false})"));
        QCoro::waitFor(Utils::refreshTokenAtStartup(&m_env->screen, m_env->config));
        QCOMPARE(m_server->requests().size(), 1);
        QVERIFY(!m_server->requests().first().hasHeader("authorization"));
        QVERIFY(!m_env->store().getString(PrefKeys::pref_api_user_token));
    }

    void noAnswerEndsQuietly()
    {
        m_server.reset();
        QCoro::waitFor(Utils::refreshTokenAtStartup(&m_env->screen, m_env->config));
        QCOMPARE(m_env->screen.messages,
                 QStringList { u"Network error, please retry or check your device network"_s });
    }

    // The service retires the old token the moment the refresh hands out a
    // new one, and answers the refresh a little later. A call made with the
    // old token in that gap is sent again with the new one; signed-in
    // refreshes wait for the new token; a quit waits for it to be stored.
    // Nobody is signed out and nothing is said.
    void replacedTokenSignsNobodyOut_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::newRow("a call already out") << u"call"_s;
        QTest::newRow("a signed-in refresh") << u"refresh"_s;
        QTest::newRow("the client quits") << u"quit"_s;
    }
    void replacedTokenSignsNobodyOut()
    {
        QFETCH(QString, caller);
        m_env->prefs.signIn();
        m_env->store().setString(PrefKeys::pref_api_user_token, u"old"_s);
        m_server->setHandler([](const LoopbackHttpServer::Request& request) {
            if (request.path() == "/api/v1/user/islogin")
                return Reply::streamed(
                    R"({"code":200,"result":true,"entities":{"uid":42,"token":"fresh"}})",
                    { .pieceBytes = 1, .pieces = 6, .intervalMs = 50 });
            if (request.header("authorization") != "fresh")
                return Reply::json(R"({"code":1002})", 403);
            return Reply::json(R"({"code":200,"entities":[]})");
        });

        Session::instance().startTokenRefresh(&m_env->screen, m_env->config);
        if (caller == u"call") {
            const ResultDevices answer = QCoro::waitFor(m_env->client().devices());
            QCOMPARE(answer.code, 200);
        } else if (caller == u"refresh") {
            ApiAccountService service(&m_env->screen, m_env->config);
            DeviceList list(service, &m_env->screen);
            QCoro::waitFor(list.initDevices());
        } else {
            Session::instance().finishTokenWorkNow(std::chrono::seconds(3));
        }
        QTRY_VERIFY(!Session::instance().isRefreshingToken());

        QCOMPARE(m_env->store().getString(PrefKeys::pref_api_user_token),
                 std::optional(u"fresh"_s));
        QVERIFY(Session::instance().isSignedIn());
        QCOMPARE(m_env->screen.messages, QStringList());
        QStringList devicesTokens;
        for (const auto& request : m_server->requests()) {
            if (request.path() == "/api/v1/user/devices")
                devicesTokens.append(QString::fromUtf8(request.header("authorization")));
        }
        const QStringList expected = caller == u"call" ? QStringList { u"old"_s, u"fresh"_s }
            : caller == u"refresh"                     ? QStringList { u"fresh"_s }
                                                       : QStringList();
        QCOMPARE(devicesTokens, expected);
    }

    // The refresh's answer belongs to the session it was asked for: held
    // until the session has ended, it is dropped, and what came after it (no
    // login, another account's login, a refused token) stands.
    void lateAnswerForAnEndedSession_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<std::optional<QString>>("tokenAfter");
        QTest::addColumn<QString>("emailAfter");
        QTest::addColumn<bool>("signedInAfter");

        QTest::newRow("signed out")
            << u"sign out"_s << std::optional<QString>() << QString() << false;
        QTest::newRow("signed out, then in as another account")
            << u"sign out, sign in"_s << std::optional(u"other"_s) << u"other@b.c"_s << true;
        QTest::newRow("old token retired, refused after the wait")
            << u"refused"_s << std::optional<QString>() << u"a@b.c"_s << false;
    }
    void lateAnswerForAnEndedSession()
    {
        QFETCH(QString, meanwhile);
        QFETCH(std::optional<QString>, tokenAfter);
        QFETCH(QString, emailAfter);
        QFETCH(bool, signedInAfter);
        m_env->prefs.signIn();
        m_env->store().setString(PrefKeys::pref_api_user_token, u"old"_s);
        m_server->setHandler([](const LoopbackHttpServer::Request& request) {
            if (request.path() == "/api/v1/user/islogin")
                return Reply::heldBack(Reply::json(
                    R"({"code":200,"result":true,"entities":{"uid":42,"token":"fresh"}})"));
            // The old token is retired the moment the refresh reached the
            // service; only the fresh one (never handed over) would pass.
            if (request.header("authorization") == "old")
                return Reply::json(R"({"code":1002})", 403);
            return Reply::json(R"({"code":200,"entities":[]})");
        });

        Session& session = Session::instance();
        session.startTokenRefresh(&m_env->screen, m_env->config);
        QVERIFY(m_server->waitForRequests(1));
        QVERIFY(session.isRefreshingToken());

        if (meanwhile.startsWith(u"sign out"))
            QCoro::waitFor(session.signOut());
        if (meanwhile == u"sign out, sign in") {
            LoginKeys keys;
            keys.email = u"other@b.c"_s;
            keys.token = u"other"_s;
            keys.uid = 7;
            QCoro::waitFor(session.signIn(keys));
        }
        if (meanwhile == u"refused") {
            // A signed-in call waits for the refresh, gives up after the
            // bound and goes with the stored token, which is refused.
            (void)test::runToEnd(m_env->client().devices());
            QVERIFY(!session.isSignedIn());
        }
        QVERIFY(session.isRefreshingToken());

        QCOMPARE(m_server->releaseHeld(), 1);
        QTRY_VERIFY(!session.isRefreshingToken());

        QCOMPARE(m_env->store().getString(PrefKeys::pref_api_user_token), tokenAfter);
        QCOMPARE(m_env->prefs.vaultEntry(PrefKeys::pref_api_user_token), tokenAfter);
        QCOMPARE(m_env->store().getString(PrefKeys::pref_api_user_email).value_or(QString()),
                 emailAfter);
        QCOMPARE(session.isSignedIn(), signedInAfter);

        // What the client sends from now on carries no token of the ended
        // session.
        const qsizetype before = m_server->requests().size();
        (void)test::runToEnd(m_env->client().devices());
        QCOMPARE(m_server->requests().size(), before + 1);
        const LoopbackHttpServer::Request& next = m_server->requests().last();
        QCOMPARE(next.hasHeader("authorization"), tokenAfter.has_value());
        if (tokenAfter)
            QCOMPARE(next.header("authorization"), tokenAfter->toUtf8());
    }

    // The current token refused is the end of the session, as before: no
    // second round.
    void currentTokenRefusedIsNotSentAgain()
    {
        m_env->prefs.signIn();
        m_server->answerAlways(Reply::json(R"({"code":1002})", 403));
        const quint64 period = Session::instance().period();
        (void)test::runToEnd(m_env->client().devices());
        QCOMPARE(m_server->requests().size(), 1);
        QVERIFY(!m_env->store().getString(PrefKeys::pref_api_user_token));
        QVERIFY(!Session::instance().isSignedIn());
        QVERIFY(Session::instance().period() != period);
    }

private:
    std::unique_ptr<ApiTestEnvironment> m_env;
    std::unique_ptr<LoopbackHttpServer> m_server;
};

QTEST_GUILESS_MAIN(TokenRefreshTest)
#include "tst_token_refresh.moc"
