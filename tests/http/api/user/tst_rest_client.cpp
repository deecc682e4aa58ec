/*
 * Sends RestClient calls to a loopback HTTP server and checks both ends: the request the server
 * recorded and the outcome the caller gets. The tables pair a closure, a canned reply or a
 * redirect count with what is expected, and the test of the same name fetches one row and waits
 * for the call with runToEnd. The environment and the server are rebuilt around each row, so
 * request counts and screen messages start afresh. The server must be listening before a client
 * call is made, and a test that needs a particular answer has to set it before that call.
 */
#include "prefs/PrefKeys.h"
#include "support/ApiTestEnvironment.h"
#include "support/LoopbackHttpServer.h"

#include <QTest>

#include <functional>

using namespace kestro;
using namespace Qt::StringLiterals;
using test::ApiTestEnvironment;
using test::LoopbackHttpServer;
using test::runToEnd;
using Reply = LoopbackHttpServer::Reply;

namespace {

// Given to both the environment and the server. The two must agree, or the client's calls would
// find nobody listening.
const QString kHostA = u"127.0.0.64"_s;

// Runs one operation and tells whether it delivered its record.
using Operation = std::function<bool(RestClient&)>;

// Waits for the task, so the exchange is over when the caller looks at the server. Reducing the
// result to a bool lets endpoints with different record types share one column.
template <typename T> bool delivered(QCoro::Task<T> task)
{
    return !runToEnd(std::move(task)).failed();
}

// Leaves the email and both codes unset, so that the row using it can show how unset members go
// out.
Register passwordChange()
{
    Register body;
    body.password = u"new-pw"_s;
    body.password2 = u"new-pw"_s;
    return body;
}

} // namespace

// QTest keeps column values as meta types, and both of these are types it does not know by itself.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(Reply)

// The endpoint table on the wire, and what an endpoint does with answers it
// cannot read.
class RestClientTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before each row as well. If the address cannot be bound, the failed check
    // here keeps the test body from running.
    void init()
    {
        m_env = std::make_unique<ApiTestEnvironment>(kHostA, u"127.0.0.65"_s, u"127.0.0.66"_s);
        m_server = std::make_unique<LoopbackHttpServer>();
        QVERIFY(m_server->listen(kHostA, ApiTestEnvironment::kEntry0Port));
    }

    void cleanup()
    {
        m_server.reset();
        m_env.reset();
    }

    void endpoints_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body"); // empty: no body at all

        // The closures below copy these records, because the rows run after this function has
        // returned and its locals are gone.
        Login login;
        login.email = u"a@b.c"_s;
        login.password = u"pw"_s;
        Register signUp;
        signUp.email = u"a@b.c"_s;
        signUp.password = u"pw"_s;
        signUp.password2 = u"pw"_s;
        signUp.emailCode = u"123456"_s;
        LineConnect connect;
        connect.lid = u"l-1"_s;
        connect.mode = u"smart"_s;
        connect.ads = 1;
        connect.interfaces = u"proxy"_s;
        DelDevice del;
        del.did = u"d-7"_s;
        RequestOrderBean order;
        order.pid = 3;
        order.pm = u"alipay"_s;

        // Converts the texts to QByteArray before they enter the row: QTest wants each value to
        // have exactly its column's type, and a plain const char* would not match.
        auto row = [](const char* name, Operation op, const char* method, const char* path,
                      const QByteArray& body) {
            QTest::newRow(name) << op << QByteArray(method) << QByteArray(path) << body;
        };
        row(
            "login", [=](RestClient& c) { return delivered(c.login(login)); }, "POST",
            "/api/v1/user/login", login.toJsonText());
        row(
            "register", [=](RestClient& c) { return delivered(c.registerUser(signUp)); }, "POST",
            "/api/v1/user/register", signUp.toJsonText());
        row(
            "sendVerify", [=](RestClient& c) { return delivered(c.sendVerify(signUp)); }, "POST",
            "/api/v1/user/send_verify", signUp.toJsonText());
        row(
            "resetPassword", [=](RestClient& c) { return delivered(c.resetPassword(signUp)); },
            "POST", "/api/v1/user/password/reset", signUp.toJsonText());
        // The whole record goes, the members the screen did not fill as empty texts.
        row(
            "modifyPassword",
            [](RestClient& c) { return delivered(c.modifyPassword(passwordChange())); }, "POST",
            "/api/v1/user/password/modify",
            R"({"email":"","password":"new-pw","password2":"new-pw","email_code":"","invite_code":""})");
        // The empty braces give an empty body, which the test reads as no body and no content
        // type.
        row("isLogin", [](RestClient& c) { return delivered(c.isLogin()); }, "GET",
            "/api/v1/user/islogin", {});
        row("userInfo", [](RestClient& c) { return delivered(c.userInfo()); }, "GET",
            "/api/v1/user/info", {});
        row("lines", [](RestClient& c) { return delivered(c.lines()); }, "GET",
            "/api/v1/user/lines", {});
        row(
            "lineConnect", [=](RestClient& c) { return delivered(c.lineConnect(connect)); }, "POST",
            "/api/v1/user/line/connect", connect.toJsonText());
        row("devices", [](RestClient& c) { return delivered(c.devices()); }, "GET",
            "/api/v1/user/devices", {});
        // A DELETE that carries a body. The expected text is spelled out, so a change in how the
        // record is written shows here, which a comparison with toJsonText() would hide.
        row(
            "delDevice", [=](RestClient& c) { return delivered(c.delDevice(del)); }, "DELETE",
            "/api/v1/user/devices", R"({"did":"d-7"})");
        row("inviteCode", [](RestClient& c) { return delivered(c.inviteCode()); }, "GET",
            "/api/v1/user/invite/code", {});
        row("notifications", [](RestClient& c) { return delivered(c.notifications()); }, "GET",
            "/api/v1/user/notice", {});
        row("plans", [](RestClient& c) { return delivered(c.plans()); }, "GET", "/api/v1/user/plan",
            {});
        row("paymentMethod", [](RestClient& c) { return delivered(c.paymentMethod()); }, "GET",
            "/api/v1/user/payment/methods", {});
        row(
            "order", [=](RestClient& c) { return delivered(c.order(order)); }, "POST",
            "/api/v1/user/order", order.toJsonText());
    }

    void endpoints()
    {
        QFETCH(Operation, operation);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        RestClient client = m_env->client();
        // No answer is set beforehand, so this relies on the server's default reply being readable
        // for each endpoint in the table.
        QVERIFY(operation(client));
        // Rules out a silent retry or a second call, and makes sure there is a first request to
        // look at.
        QCOMPARE(m_server->requests().size(), 1);
        const auto& request = m_server->requests().first();
        QCOMPARE(request.method, method);
        // The path is compared without its query, which is checked separately at the end.
        QCOMPARE(request.path(), path);
        QCOMPARE(request.body, body);
        if (body.isEmpty()) {
            QVERIFY(!request.hasHeader("content-type"));
        } else {
            QCOMPARE(request.header("content-type"), QByteArray("application/json"));
        }
        // Nothing of the endpoint's own in the query: exactly the ten decoration parameters.
        QCOMPARE(request.query().count('&'), 9);
    }

    // The second entry has nothing but its lid, so absent members must not make the record
    // unreadable.
    void readsTheRecord()
    {
        m_server->answerAlways(Reply::json(
            R"({"code":200,"entities":[{"lid":"l-1","name":"Tokyo","port":443,"online":true},{"lid":"l-2"}]})"));
        const auto outcome = runToEnd(m_env->client().lines());
        QVERIFY(!outcome.failed());
        QCOMPARE(outcome.value->code, std::optional<qint64>(200));
        // Entities are optional in the envelope, so this check has to come before the dereferences
        // below.
        QVERIFY(outcome.value->entities);
        QCOMPARE(outcome.value->entities->size(), 2);
        QCOMPARE(outcome.value->entities->at(0).name, std::optional(u"Tokyo"_s));
        QCOMPARE(outcome.value->entities->at(1).lid, std::optional(u"l-2"_s));
    }

    // Each row spoils one thing in an otherwise plausible answer, so a failing row points at the
    // condition that is no longer enforced.
    void unreadableAnswers_data()
    {
        QTest::addColumn<Reply>("reply");

        QTest::newRow("not declared as JSON")
            << Reply::withType(200, R"({"code":200})", "text/plain");
        QTest::newRow("no content type") << Reply::withType(200, R"({"code":200})", {});
        QTest::newRow("JSON array") << Reply::json("[1,2]");
        QTest::newRow("JSON but broken") << Reply::json(R"({"code":200)");
        QTest::newRow("empty body") << Reply::json({});
        // Well-formed JSON is not enough: the envelope needs its code.
        QTest::newRow("no code") << Reply::json(R"({"result":true})");
        // A number in quotes is not converted.
        QTest::newRow("code as text") << Reply::json(R"({"code":"200"})");
        // The fault sits one level down, in a single member of one entry, and still makes the
        // whole answer unusable although the code is 200.
        QTest::newRow("member of the wrong type")
            << Reply::json(R"({"code":200,"entities":[{"lid":"l-1","port":"443"}]})");
        // Here entities is a JSON text made of two brackets, not an array. The text must not be
        // parsed a second time.
        QTest::newRow("list where one record is expected")
            << Reply::json(R"({"code":200,"entities":"[]"})");
    }

    void unreadableAnswers()
    {
        QFETCH(Reply, reply);
        m_server->answerAlways(reply);
        const auto outcome = runToEnd(m_env->client().lines());
        // Stops the test when there is no error, since the next line dereferences it.
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->kind(), ApiRequestError::Kind::UnusableAnswer);
        // The failure reaches the caller through the outcome alone; nothing is put on the screen
        // for it.
        QCOMPARE(m_env->screen.messages, QStringList());
        // The busy indicator belongs to the caller's scope, not to this layer.
        QCOMPARE(m_env->screen.busyHidden, 0);
    }

    // The last two rows enclose the limit: five redirects are followed, the sixth is not.
    void redirects_data()
    {
        QTest::addColumn<int>("hops");
        QTest::addColumn<bool>("delivered");

        QTest::newRow("one followed") << 1 << true;
        QTest::newRow("two followed") << 2 << true;
        QTest::newRow("five followed") << 5 << true;
        QTest::newRow("six too many") << 6 << false;
    }

    void redirects()
    {
        QFETCH(int, hops);
        QFETCH(bool, delivered);
        // A known starting value, so the check at the end can tell that the index did not move.
        m_env->store().setInt(PrefKeys::pref_api_host_index, 0);
        // Hops are counted from the address, so a request the HTTP stack
        // repeats on a fresh connection does not count as a redirect.
        m_server->setHandler([hops](const LoopbackHttpServer::Request& request) {
            const QByteArray query = request.query();
            // The first request carries the decoration parameters instead of a hop and counts as
            // 0. toInt() also gives 0 when text follows the number, so the redirect address has to
            // be requested with nothing appended to its query.
            const int hop = query.startsWith("hop=") ? query.mid(4).toInt() : 0;
            // With hops at 2, hop 0 is sent to hop=1, hop 1 to hop=2, and hop 2 gets the record.
            if (hop < hops) {
                Reply reply = Reply::withType(302, {}, {});
                reply.extraHeaders.append(
                    { "Location", "/api/v1/user/info?hop=" + QByteArray::number(hop + 1) });
                return reply;
            }
            return Reply::json(R"({"code":200})");
        });
        const auto outcome = runToEnd(m_env->client().userInfo());
        QCOMPARE(!outcome.failed(), delivered);
        if (!delivered) {
            // The redirect left unfollowed is reported as a status, meaning the host did answer.
            // That is why the host index must stay at 0.
            QCOMPARE(outcome.error->kind(), ApiRequestError::Kind::Status);
            QCOMPARE(m_env->store().getInt(PrefKeys::pref_api_host_index),
                     std::optional<qint64>(0));
        }
    }

private:
    std::unique_ptr<ApiTestEnvironment> m_env;
    // Recreated for each row, so the recorded requests belong to the current row alone.
    std::unique_ptr<LoopbackHttpServer> m_server;
};

QTEST_GUILESS_MAIN(RestClientTest)
#include "tst_rest_client.moc"
