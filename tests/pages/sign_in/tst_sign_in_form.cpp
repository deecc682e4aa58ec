/*
 * Submits sign-in forms to a loopback HTTP server and checks the outcome, the messages, the stored
 * login keys and the signedIn signal. init() builds the environment, the server and the
 * subscription in that order, and cleanup() takes them down in reverse. Each test first sets the
 * server's answer, then fills a SignInForm and blocks on the submit() coroutine with
 * QCoro::waitFor. storedLoginKeys() tells whether a sign-in left anything behind, and the signal
 * handler uses it as well, to prove that the keys are written before the announcement.
 */
#include "event/AppConfig.h"
#include "event/EventBus.h"
#include "http/client/ApiChannel.h"
#include "l10n/S.h"
#include "pages/sign_in/SignInForm.h"
#include "prefs/PrefKeys.h"
#include "session/Session.h"
#include "support/ApiTestEnvironment.h"
#include "support/LoopbackHttpServer.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTest>

#include <memory>

using namespace kestro;
using namespace Qt::StringLiterals;
using test::ApiTestEnvironment;
using test::LoopbackHttpServer;
using Outcome = SignInForm::Outcome;
using Reply = LoopbackHttpServer::Reply;

namespace {

// An address of its own, so that other API tests running at the same time
// never answer these requests.
const QString kHost = u"127.0.0.91"_s;

// The size of this list serves as the measure of a complete sign-in, so a key added here must also
// be written by every successful one.
const QList<QLatin1String> kLoginKeys { PrefKeys::pref_api_user_email,
                                        PrefKeys::pref_api_user_token, PrefKeys::pref_api_user_uid,
                                        PrefKeys::pref_api_user_expired_at };

} // namespace

// QTest::addColumn and QFETCH carry values through the meta-type system, so both types must be
// declared before the data tables use them.
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(Reply)

// The form against a loopback service: what it checks before sending, what
// it stores after, and what the user is told.
class SignInFormTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Three separate loopback addresses go to the environment, but the server below listens on
        // the first one only.
        m_env = std::make_unique<ApiTestEnvironment>(kHost, u"127.0.0.92"_s, u"127.0.0.93"_s);
        m_server = std::make_unique<LoopbackHttpServer>();
        // If the port cannot be bound, the failed check keeps the test function from running
        // without its server.
        QVERIFY(m_server->listen(kHost, ApiTestEnvironment::kEntry0Port));
        m_events = 0;
        m_keysSeenByEvent = false;
        // The Session is one object for the whole process. With m_listener as context, the
        // connection ends when cleanup() replaces that object; otherwise handlers would pile up
        // and one sign-in would be counted several times.
        QObject::connect(&Session::instance(), &Session::signedIn, m_listener.get(), [this] {
            ++m_events;
            // A listener must find the keys already there.
            m_keysSeenByEvent = storedLoginKeys().size() == kLoginKeys.size();
        });
    }

    void cleanup()
    {
        // Drops the subscription and any event still queued for it.
        m_listener.reset(new QObject);
        // The server is closed while the environment still exists, the reverse of the order in
        // init().
        m_server.reset();
        m_env.reset();
    }

    // A filled "message" column means that the form must stop by itself; an empty one means that
    // the request goes out with "sentEmail" in it.
    void checksBeforeSending_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message"); // empty: the request goes out
        QTest::addColumn<QString>("sentEmail");

        const QString badEmail = S::current().E10003();
        const QString badPassword = S::current().E10002();
        QTest::newRow("empty e-mail") << u""_s << u"pw"_s << badEmail << QString();
        // An address made only of blanks, tabs and line breaks counts as empty, because the e-mail
        // is trimmed before the check.
        QTest::newRow("e-mail of blanks") << u" \t \n"_s << u"pw"_s << badEmail << QString();
        // Only the first broken rule is reported.
        QTest::newRow("both empty") << u""_s << u""_s << badEmail << QString();
        QTest::newRow("blank e-mail, empty password") << u"  "_s << u""_s << badEmail << QString();
        QTest::newRow("empty password") << u"a@b.c"_s << u""_s << badPassword << QString();
        // The service judges the address; the screen only wants one.
        QTest::newRow("not an address")
            << u"not-an-address"_s << u"pw"_s << QString() << u"not-an-address"_s;
        QTest::newRow("one-character password") << u"a@b.c"_s << u"x"_s << QString() << u"a@b.c"_s;
        // Unlike the e-mail, a password of blanks is accepted, since it is never trimmed.
        QTest::newRow("password of blanks") << u"a@b.c"_s << u"   "_s << QString() << u"a@b.c"_s;
        QTest::newRow("padded e-mail goes trimmed")
            << u"  a@b.c \n"_s << u" pw "_s << QString() << u"a@b.c"_s;
    }

    void checksBeforeSending()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, message);
        QFETCH(QString, sentEmail);
        // The server refuses every request, so a form that passes the local checks ends as Refused
        // and stores nothing, which leaves the request itself to be examined.
        m_server->answerAlways(Reply::json(R"({"code":10001})"));

        SignInForm form;
        form.setEmail(email);
        form.setPassword(password);
        const Outcome outcome = QCoro::waitFor(form.submit(m_env->forms(), &m_env->screen));

        if (!message.isEmpty()) {
            QCOMPARE(outcome, Outcome::Invalid);
            QCOMPARE(m_env->screen.messages, QStringList { message });
            // A form stopped by the local checks must not show the busy indicator, since there is
            // no call to wait for.
            QCOMPARE(m_env->screen.busyShown, 0);
            // Gives a request sent by mistake time to reach the server before the list is checked
            // for being empty.
            QTest::qWait(50);
            QVERIFY(m_server->requests().isEmpty());
            return;
        }
        QCOMPARE(outcome, Outcome::Refused);
        QCOMPARE(m_server->requests().size(), 1);
        const QJsonObject body
            = QJsonDocument::fromJson(m_server->requests().first().body).object();
        QCOMPARE(body.value(u"email"_s).toString(), sentEmail);
        // The password goes exactly as typed.
        QCOMPARE(body.value(u"password"_s).toString(), password);
        // The record itself holds the trimmed address after submit(), not only the request body.
        QCOMPARE(form.record().email, sentEmail);
        QCOMPARE(m_env->screen.messages, QStringList { S::current().E10001() });
        QCOMPARE(m_env->screen.busyShown, 1);
        QCOMPARE(m_env->screen.busyHidden, 1);
        QVERIFY(storedLoginKeys().isEmpty());
    }

    // Checks the same sign-in at four places: the store in memory, the signal, the file on disk
    // and the preferences after a restart.
    void successStoresTheFourKeysThenAnnounces()
    {
        // The answer also carries invite_code and expired, two fields that none of the four login
        // keys stands for.
        m_server->answerAlways(
            Reply::json(R"({"code":200,"entities":{"uid":4242,"email":"a@b.c","token":"tok-1",)"
                        R"("expired_at":1893456000,"invite_code":"ABC","expired":false}})"));
        SignInForm form;
        form.setEmail(u"a@b.c"_s);
        form.setPassword(u"secret"_s);

        QCOMPARE(QCoro::waitFor(form.submit(m_env->forms(), &m_env->screen)), Outcome::SignedIn);

        PreferencesStore& store = m_env->store();
        QCOMPARE(store.getString(PrefKeys::pref_api_user_email), std::optional(u"a@b.c"_s));
        QCOMPARE(store.getString(PrefKeys::pref_api_user_token), std::optional(u"tok-1"_s));
        QCOMPARE(store.getInt(PrefKeys::pref_api_user_uid), std::optional<qint64>(4242));
        QCOMPARE(store.getInt(PrefKeys::pref_api_user_expired_at),
                 std::optional<qint64>(1893456000));
        // Nothing else of the account: the cached record is the account screen's business.
        QVERIFY(!store.getString(PrefKeys::pref_api_user_info));
        // The signal may be delivered after submit() has returned, so the count is awaited rather
        // than read at once.
        QTRY_COMPARE(m_events, 1);
        // The flag was set inside the handler, so it tells what the store held at the moment of
        // the signal, not what it holds now.
        QVERIFY(m_keysSeenByEvent);
        QCOMPARE(m_env->screen.messages, QStringList());

        // Persisted, not just in memory; the token only in the vault, the
        // password nowhere.
        const QByteArray file = readFile(store.filePath());
        // These two checks also prove that the file was really read: readFile() returns an empty
        // array on failure, and the two negative checks below would pass on that.
        QVERIFY(file.contains("pref_api_user_email"));
        QVERIFY(file.contains("pref_api_user_expired_at"));
        QVERIFY(!file.contains("tok-1"));
        QVERIFY(!file.contains("secret"));
        // The token is missing from the file yet must come back after a restart, so it has to be
        // persisted somewhere other than that file.
        QCOMPARE(m_env->prefs.restart().getString(PrefKeys::pref_api_user_token),
                 std::optional(u"tok-1"_s));
    }

    // Each answer has code 200 but an account that is absent, null, or lacking one field. An empty
    // token and a uid of 0 count as lacking too.
    void incompleteAnswerStoresNothing_data()
    {
        QTest::addColumn<QByteArray>("entities"); // empty: no entities member

        QTest::newRow("no account") << QByteArray();
        QTest::newRow("null account") << QByteArray("null");
        QTest::newRow("no token") << QByteArray(R"({"uid":7,"email":"a@b.c","expired_at":1})");
        QTest::newRow("empty token")
            << QByteArray(R"({"uid":7,"email":"a@b.c","token":"","expired_at":1})");
        QTest::newRow("no uid") << QByteArray(R"({"email":"a@b.c","token":"t","expired_at":1})");
        QTest::newRow("uid 0") << QByteArray(
            R"({"uid":0,"email":"a@b.c","token":"t","expired_at":1})");
        QTest::newRow("no e-mail") << QByteArray(R"({"uid":7,"token":"t","expired_at":1})");
        QTest::newRow("no expiry") << QByteArray(R"({"uid":7,"email":"a@b.c","token":"t"})");
    }

    void incompleteAnswerStoresNothing()
    {
        QFETCH(QByteArray, entities);
        // The body is put together as text: "null account" becomes {"code":200,"entities":null},
        // while "no account" is just {"code":200} without the member.
        QByteArray body = R"({"code":200)";
        if (!entities.isEmpty())
            body += R"(,"entities":)" + entities;
        body += '}';
        m_server->answerAlways(Reply::json(body));
        SignInForm form;
        form.setEmail(u"a@b.c"_s);
        form.setPassword(u"pw"_s);

        // Incomplete is kept apart from Refused: the service said yes, but its answer cannot make
        // up a session.
        QCOMPARE(QCoro::waitFor(form.submit(m_env->forms(), &m_env->screen)), Outcome::Incomplete);
        // A signal or a write that came late would be missed by an immediate check, so the event
        // loop runs a little longer first.
        QTest::qWait(50);
        QCOMPARE(storedLoginKeys(), QStringList());
        QCOMPARE(m_events, 0);
        // The user is not left wondering why nothing happened.
        QCOMPARE(m_env->screen.messages,
                 QStringList { S::current().network_error_check_network() });
    }

    // Covers refusals by the service as well as failed calls. The messages are compared as a list,
    // so their order and number count, not just their presence.
    void refusalsStoreNothing_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QStringList>("messages");

        const S& texts = S::current();
        // The service's own message first, then what to do about it.
        QTest::newRow("device limit") << Reply::json(R"({"code":10018})") << Outcome::DeviceLimit
                                      << QStringList { texts.E10018(), texts.device_limit_tips() };
        QTest::newRow("wrong password") << Reply::json(R"({"code":10001})") << Outcome::Refused
                                        << QStringList { texts.E10001() };
        // The HTTP status decides here: the body says code 200, but status 500 still makes the
        // call Failed.
        QTest::newRow("server error") << Reply::json(R"({"code":200})", 500) << Outcome::Failed
                                      << QStringList { texts.network_error_check_network() };
        QTest::newRow("no answer") << Reply::never() << Outcome::Failed
                                   << QStringList { texts.network_error_check_network() };
        // The entities claim to be encrypted but are not valid base64. The outcome is Failed, and
        // the expected list of messages is empty.
        QTest::newRow("undecryptable answer")
            << Reply::json(R"({"code":200,"encrypted":true,"entities":"@@not base64@@"})")
            << Outcome::Failed << QStringList();
    }

    void refusalsStoreNothing()
    {
        QFETCH(Reply, reply);
        QFETCH(Outcome, outcome);
        QFETCH(QStringList, messages);
        m_server->answerAlways(reply);
        // A silent server ends the call only through the timeout, so it is cut to 300 ms. It must
        // be set before submit() sends the request.
        if (reply.silent)
            ApiChannel::setTimeoutForTesting(std::chrono::milliseconds(300));
        // The timeout is set through a static function and would carry over into later tests. The
        // guard sets it to 0 even when a failed QCOMPARE leaves the function early.
        const auto restoreTimeout
            = qScopeGuard([] { ApiChannel::setTimeoutForTesting(std::chrono::milliseconds(0)); });
        SignInForm form;
        form.setEmail(u"a@b.c"_s);
        form.setPassword(u"pw"_s);

        QCOMPARE(QCoro::waitFor(form.submit(m_env->forms(), &m_env->screen)), outcome);
        QCOMPARE(m_env->screen.messages, messages);
        // Whatever went wrong, the busy indicator is gone again.
        QCOMPARE(m_env->screen.busyShown, 1);
        // One show and one hide must pair up for each outcome in the table, the timeout included.
        QCOMPARE(m_env->screen.busyHidden, 1);
        QTest::qWait(50);
        QCOMPARE(storedLoginKeys(), QStringList());
        QCOMPARE(m_events, 0);
        // The record stays as typed for another try.
        QCOMPARE(form.record().password, u"pw"_s);
    }

    // Destroys the form between sending and the answer. The sign-in must still finish and store
    // all its keys, so after its first suspension the coroutine may not touch the form.
    void formMayCloseWhileTheCallIsOut()
    {
        m_server->answerAlways(Reply::json(
            R"({"code":200,"entities":{"uid":1,"email":"a@b.c","token":"t","expired_at":2}})"));
        auto form = std::make_unique<SignInForm>();
        form->setEmail(u"a@b.c"_s);
        form->setPassword(u"pw"_s);
        // A QCoro task starts running at once, so submit() has already read the form and reached
        // its first wait when this returns.
        auto task = form->submit(m_env->forms(), &m_env->screen);
        form.reset();
        // Only here does the event loop run and the answer come in, by which time the form is
        // gone.
        QCOMPARE(QCoro::waitFor(std::move(task)), Outcome::SignedIn);
        QCOMPARE(storedLoginKeys().size(), kLoginKeys.size());
    }

private:
    // Lists the login keys that hold a value, in the order of kLoginKeys. It looks at presence,
    // not content, so an empty string or a 0 in the store would count as stored.
    QStringList storedLoginKeys() const
    {
        QStringList present;
        PreferencesStore& store = m_env->store();
        for (const QLatin1String key : kLoginKeys) {
            // The e-mail and token are strings, the uid and expiry integers, so both getters are
            // tried for each key.
            if (store.getString(key) || store.getInt(key))
                present.append(key);
        }
        return present;
    }

    // Returns an empty array if the file cannot be opened, so callers should first look for
    // something that must be in it.
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::unique_ptr<ApiTestEnvironment> m_env;
    std::unique_ptr<LoopbackHttpServer> m_server;
    // Created together with the test object because the first init() already connects to it;
    // cleanup() then swaps in a new one after each row.
    std::unique_ptr<QObject> m_listener = std::make_unique<QObject>();
    int m_events = 0;
    // Reset in init() and written only by the signal handler, so it stays false when no signal
    // came.
    bool m_keysSeenByEvent = false;
};

// The moc include must follow in this file, because the Q_OBJECT class is declared here and not in
// a header.
QTEST_MAIN(SignInFormTest)
#include "tst_sign_in_form.moc"
