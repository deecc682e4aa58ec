#include "http/client/ApiChannel.h"
#include "http/model/request/Login.h"
#include "prefs/PrefKeys.h"
#include "support/ApiTestEnvironment.h"
#include "support/LoopbackHttpServer.h"

#include <QTest>

using namespace kestro;
using namespace Qt::StringLiterals;
using test::ApiTestEnvironment;
using test::LoopbackHttpServer;
using test::runToEnd;
using Reply = LoopbackHttpServer::Reply;

Q_DECLARE_METATYPE(kestro::test::LoopbackHttpServer::Reply)

namespace {

const QString kHostA = u"127.0.0.111"_s;
const QString kHostB = u"127.0.0.112"_s;
const QString kHostC = u"127.0.0.113"_s;
// Another origin on loopback, where nothing meant for host A may arrive.
const QString kElsewhere = u"127.0.0.114"_s;
constexpr char kNetworkMessage[] = "Network error, please retry or check your device network";
constexpr char kToken[] = "tok-for-host-a-only";

QByteArray origin(const QString& host, quint16 port)
{
    return u"http://%1:%2"_s.arg(host).arg(port).toLatin1();
}

} // namespace

// What one exchange with the service may take from outside: how large and how
// slow an answer may be, and where a redirect may lead the token.
class ApiChannelTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<ApiTestEnvironment>(kHostA, kHostB, kHostC);
        m_env->store().setString(PrefKeys::pref_api_user_token, QString::fromLatin1(kToken));
        m_env->store().setInt(PrefKeys::pref_api_host_index, 0);
        m_server = std::make_unique<LoopbackHttpServer>();
        QVERIFY(m_server->listen(kHostA, ApiTestEnvironment::kEntry0Port));
    }

    void cleanup()
    {
        m_server.reset();
        m_env.reset();
        ApiChannel::setDeadlineForTesting(std::chrono::milliseconds(0));
    }

    void oversizedAnswerIsCutOff_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<qint64>("bodyBytes");

        // 32 MiB of blanks before a valid envelope: a client without a cap
        // reads it all and takes it.
        const LoopbackHttpServer::Reply::Stream endless { 64 * 1024, 512, 0 };
        QTest::newRow("streamed, no length announced")
            << Reply::streamed(R"({"code":200})", endless) << endless.pieceBytes * endless.pieces;
        const QByteArray padded = QByteArray(ApiChannel::kMaxAnswerBytes, ' ') + R"({"code":200})";
        QTest::newRow("length announced") << Reply::json(padded) << qint64(padded.size());
    }

    // Counts as no answer: the message, and the next client tries the next host.
    void oversizedAnswerIsCutOff()
    {
        QFETCH(Reply, reply);
        QFETCH(qint64, bodyBytes);
        m_server->answerAlways(reply);

        const auto outcome = runToEnd(m_env->client().lines());
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->kind(), ApiRequestError::Kind::NoAnswer);
        QVERIFY2(QString::fromUtf8(outcome.error->what()).contains(u"answer over 4194304 bytes"_s),
                 outcome.error->what());
        QCOMPARE(m_env->screen.messages, QStringList { QString::fromLatin1(kNetworkMessage) });
        QCOMPARE(m_env->store().getInt(PrefKeys::pref_api_host_index), std::optional<qint64>(1));
        // The client hung up long before the end.
        QVERIFY(m_server->streamedBytes() < bodyBytes);
    }

    // A byte now and then keeps the silence time-out from firing; the deadline
    // of the whole exchange still ends it.
    void tricklingAnswerEndsAtTheDeadline()
    {
        ApiChannel::setDeadlineForTesting(std::chrono::milliseconds(300));
        // About 5 s of single blanks, then a valid envelope.
        m_server->answerAlways(Reply::streamed(R"({"code":200})", { 1, 100, 50 }));

        const auto outcome = runToEnd(m_env->client().lines());
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->kind(), ApiRequestError::Kind::NoAnswer);
        QVERIFY2(QString::fromUtf8(outcome.error->what())
                     .contains(u"no complete answer within 300 ms"_s),
                 outcome.error->what());
        QCOMPARE(m_env->screen.messages, QStringList { QString::fromLatin1(kNetworkMessage) });
        QCOMPARE(m_env->store().getInt(PrefKeys::pref_api_host_index), std::optional<qint64>(1));
    }

    void productionLimits()
    {
        QCOMPARE(ApiChannel::kDeadline, std::chrono::milliseconds(30000));
        QCOMPARE(ApiChannel::kMaxAnswerBytes, qint64(4 * 1024 * 1024));
    }

    void redirectToAnotherOriginIsRefused_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("otherHost"); // else the same host on another port
        QTest::addColumn<bool>("withBody");

        QTest::newRow("302 to another host") << 302 << true << false;
        QTest::newRow("302 to another port") << 302 << false << false;
        QTest::newRow("307 with the body to another host") << 307 << true << true;
        QTest::newRow("308 with the body to another port") << 308 << false << true;
    }

    // Neither the token, nor the signed query, nor a password in the body
    // reaches the other origin; the request counts as unanswered.
    void redirectToAnotherOriginIsRefused()
    {
        QFETCH(int, status);
        QFETCH(bool, otherHost);
        QFETCH(bool, withBody);
        LoopbackHttpServer elsewhere;
        QVERIFY(elsewhere.listen(otherHost ? kElsewhere : kHostA, 0));
        const QByteArray target
            = origin(elsewhere.address(), elsewhere.port()) + "/api/v1/user/collect";
        m_server->answerAlways(Reply::redirect(status, target));

        std::optional<ApiRequestError> error;
        if (withBody) {
            Login login;
            login.email = u"a@b.c"_s;
            login.password = u"hunter2-password"_s;
            error = runToEnd(m_env->client().login(login)).error;
        } else {
            error = runToEnd(m_env->client().lines()).error;
        }
        QVERIFY(error);
        QCOMPARE(error->kind(), ApiRequestError::Kind::NoAnswer);
        QVERIFY2(QString::fromUtf8(error->what()).contains(u"redirect"_s), error->what());
        QCOMPARE(m_server->requests().size(), 1);
        // Give a request on its way a moment to land before looking.
        QVERIFY(!elsewhere.waitForRequests(1, 200));
        QCOMPARE(m_env->screen.messages, QStringList { QString::fromLatin1(kNetworkMessage) });
        QCOMPARE(m_env->store().getInt(PrefKeys::pref_api_host_index), std::optional<qint64>(1));
    }

    void redirectWithinTheOriginIsFollowed_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("absolute");
        QTest::addColumn<bool>("withBody");

        QTest::newRow("302, relative") << 302 << false << false;
        QTest::newRow("301, absolute") << 301 << true << false;
        QTest::newRow("307 keeps the body") << 307 << false << true;
    }

    void redirectWithinTheOriginIsFollowed()
    {
        QFETCH(int, status);
        QFETCH(bool, absolute);
        QFETCH(bool, withBody);
        const QByteArray moved = "/api/v1/user/moved";
        const QByteArray location
            = absolute ? origin(kHostA, ApiTestEnvironment::kEntry0Port) + moved : moved;
        m_server->setHandler([&](const LoopbackHttpServer::Request& request) {
            if (request.path() == moved)
                return Reply::json(R"({"code":200})");
            // A fresh connection for the next hop: Qt may otherwise repeat a
            // request on a new connection and count twice here.
            Reply reply = Reply::redirect(status, location);
            reply.extraHeaders.append(std::pair<QByteArray, QByteArray>("Connection", "close"));
            return reply;
        });

        bool failed = true;
        if (withBody) {
            Login login;
            login.email = u"a@b.c"_s;
            login.password = u"pw-123456"_s;
            failed = runToEnd(m_env->client().login(login)).failed();
        } else {
            failed = runToEnd(m_env->client().lines()).failed();
        }
        QVERIFY(!failed);
        QVERIFY(m_server->requests().size() >= 2);
        const LoopbackHttpServer::Request& second = m_server->requests().last();
        QCOMPARE(second.path(), moved);
        QCOMPARE(second.header("authorization"), QByteArray(kToken));
        if (withBody) {
            QCOMPARE(second.method, QByteArray("POST"));
            QVERIFY(second.body.contains("pw-123456"));
        }
        QVERIFY(m_env->screen.messages.isEmpty());
        QCOMPARE(m_env->store().getInt(PrefKeys::pref_api_host_index), std::optional<qint64>(0));
    }

private:
    std::unique_ptr<ApiTestEnvironment> m_env;
    std::unique_ptr<LoopbackHttpServer> m_server;
};

QTEST_GUILESS_MAIN(ApiChannelTest)
#include "tst_api_channel.moc"
