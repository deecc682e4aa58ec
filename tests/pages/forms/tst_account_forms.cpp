/*
 * Runs the account forms up to real HTTP requests: a test sets a canned reply on a loopback
 * server, fills in a form and waits for its coroutine. It then compares the outcome with the
 * requests that arrived, the messages and busy counts the screen recorded, and the stored
 * preferences. FormUnderTest hides which of the three forms is in use, so one test body can serve
 * rows for several screens. The reply has to be set before the form is submitted. init() gives
 * every row a fresh environment and server, so counts start from zero, and the countdowns tick
 * when a test fires their timer, not with the clock.
 */
#include "event/AppConfig.h"
#include "event/EventBus.h"
#include "l10n/S.h"
#include "pages/password/ChangePasswordForm.h"
#include "pages/password/ResetPasswordForm.h"
#include "pages/sign_up/SignUpForm.h"
#include "prefs/PrefKeys.h"
#include "session/Session.h"
#include "support/ApiTestEnvironment.h"
#include "support/LoopbackHttpServer.h"
#include "support/SteppedTimer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

using namespace kestro;
using namespace Qt::StringLiterals;
using test::ApiTestEnvironment;
using test::LoopbackHttpServer;
using test::SteppedTimer;
using Outcome = RegisterForm::Outcome;
using Reply = LoopbackHttpServer::Reply;

namespace {

// An address of its own, so that other API tests running at the same time
// never answer these requests.
const QString kHost = u"127.0.0.101"_s;

// The two raw strings join into one JSON object. registrationSignsIn looks for its values in the
// preferences; passwordScreensTouchNoKeys sends the same reply to show that the password screens
// store none of them.
const QByteArray kAccount
    = R"({"code":200,"entities":{"uid":77,"email":"new@example.com","token":"tok-new",)"
      R"("expired_at":1893456000,"invite_code":"K00077","expired":false}})";

// Selects the form that FormUnderTest builds. SignUp and Reset can request a code and have a
// countdown; Change can do neither.
enum class Screen { SignUp, Reset, Change };

// The form a screen holds, with its countdown on a timer the test fires.
struct FormUnderTest
{
    explicit FormUnderTest(Screen screen)
        : screen(screen)
    {
        auto stepped = std::make_unique<SteppedTimer>();
        // The raw pointer is taken before the timer moves into the form. From then on the form
        // owns it, so this pointer is valid only as long as owner is.
        timer = stepped.get();
        if (screen == Screen::SignUp) {
            auto form = std::make_unique<SignUpForm>(std::move(stepped));
            // codeForm and owner point to the same object. The pointer has to be taken before the
            // move, which leaves form empty.
            codeForm = form.get();
            owner = std::move(form);
        } else if (screen == Screen::Reset) {
            auto form = std::make_unique<ResetPasswordForm>(std::move(stepped));
            codeForm = form.get();
            owner = std::move(form);
        } else {
            // ChangePasswordForm takes no timer, so the one made above is destroyed when this
            // constructor ends. Without this line the member would keep pointing to it.
            timer = nullptr;
            owner = std::make_unique<ChangePasswordForm>();
        }
    }

    RegisterForm& form() const { return *owner; }

    // Starts the submit call of whichever form is held and hands its task to the caller. The casts
    // hold because the constructor chose the concrete type from the same screen value, which
    // nothing changes afterwards.
    QCoro::Task<Outcome> submit(AccountFormService& service, ScreenContext* context) const
    {
        switch (screen) {
        case Screen::SignUp:
            return static_cast<SignUpForm*>(codeForm)->registerUser(service, context);
        case Screen::Reset:
            return static_cast<ResetPasswordForm*>(codeForm)->resetPass(service, context);
        // Change leaves the switch to reach the return below it, so the function returns a task on
        // every path. It also goes through owner, because codeForm is null for this screen.
        case Screen::Change:
            break;
        }
        return static_cast<ChangePasswordForm&>(*owner).modifyPass(service, context);
    }

    Screen screen;
    std::unique_ptr<RegisterForm> owner;
    // Null for Change, so only tests limited to SignUp and Reset may use it.
    CodeRequestForm* codeForm = nullptr;
    // Null for Change; otherwise owned by the form and gone with it.
    SteppedTimer* timer = nullptr;
};

} // namespace

// Lets both types travel through the data tables as QVariant values. The macro specialises a Qt
// template, so it has to stand outside any namespace.
Q_DECLARE_METATYPE(Screen)
Q_DECLARE_METATYPE(Reply)

// The sign-up, reset and change forms against a loopback service: what each
// checks before sending and in which order, what goes out, how the code
// countdown answers the service, and what a success leaves behind.
class AccountFormsTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<ApiTestEnvironment>(kHost, u"127.0.0.102"_s, u"127.0.0.103"_s);
        m_server = std::make_unique<LoopbackHttpServer>();
        // A failed check here makes Qt Test skip the test body, so no test runs without its
        // server.
        QVERIFY(m_server->listen(kHost, ApiTestEnvironment::kEntry0Port));
        m_events = 0;
        // m_listener is the context object of the connection: deleting it disconnects the lambda
        // from the Session, which lives on from test to test.
        QObject::connect(&Session::instance(), &Session::signedIn, m_listener.get(),
                         [this] { ++m_events; });
    }

    void cleanup()
    {
        // Deletes the old listener, and with it the connection made in init(). If it stayed, each
        // init() would add another one, and by the third test a single sign-in would count as 3
        // events. The new object serves the next init().
        m_listener.reset(new QObject);
        m_server.reset();
        m_env.reset();
    }

    void checksInOrder_data()
    {
        QTest::addColumn<Screen>("screen");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("password2");
        QTest::addColumn<QString>("message"); // empty: the request goes out

        const S& t = S::current();
        const QString ok = u"a@example.com"_s;
        for (const auto& [screen, name] :
             { std::pair { Screen::SignUp, "sign-up" }, std::pair { Screen::Reset, "reset" } }) {
            // Puts the screen's name in front of each row, so that the two passes of the loop give
            // rows with different names.
            const auto row = [name](const char* what) -> QTestData& {
                return QTest::addRow("%s: %s", name, what);
            };
            // Only the first broken rule is reported.
            row("everything empty") << screen << u""_s << u""_s << u""_s << u""_s << t.E10003();
            // "a@example" has no dot after the @ and is refused. The other fields are filled, so
            // the address is the only rule this row breaks.
            row("one-label domain")
                << screen << u"a@example"_s << u"1"_s << u"p"_s << u"p"_s << t.E10003();
            // From here on the address is good and the rows show the order of the later rules:
            // code, then password, then equality. "no password" has an empty first password and
            // "p" as the second, which also differ, yet the empty one is what gets reported.
            row("no code") << screen << ok << u""_s << u"p"_s << u"p"_s << t.E10008();
            row("no code, no password") << screen << ok << u""_s << u""_s << u""_s << t.E10008();
            row("no password") << screen << ok << u"1"_s << u""_s << u"p"_s << t.E10002();
            row("passwords differ by one character")
                << screen << ok << u"1"_s << u"secret1"_s << u"secret2"_s
                << t.two_passwords_are_inconsistent();
            // The blanks and the tab are trimmed before the check, so this address passes and a
            // request goes out.
            row("padded address goes")
                << screen << u"  a@example.com \t"_s << u"1"_s << u"p"_s << u"p"_s << QString();
        }
        // Change has no address or code to check, so both columns hold null strings and its rules
        // begin with the password.
        QTest::newRow("change: both empty")
            << Screen::Change << QString() << QString() << u""_s << u""_s << t.E10002();
        QTest::newRow("change: first empty, second filled")
            << Screen::Change << QString() << QString() << u""_s << u"p"_s << t.E10002();
        // Passwords are never trimmed.
        QTest::newRow("change: differ by a trailing blank")
            << Screen::Change << QString() << QString() << u"pw"_s << u"pw "_s
            << t.two_passwords_are_inconsistent();
        QTest::newRow("change: the same")
            << Screen::Change << QString() << QString() << u"pw "_s << u"pw "_s << QString();
    }

    void checksInOrder()
    {
        QFETCH(Screen, screen);
        QFETCH(QString, email);
        QFETCH(QString, code);
        QFETCH(QString, password);
        QFETCH(QString, password2);
        QFETCH(QString, message);
        // A refusal lets a row that does send end as Refused. That tells it apart from Invalid,
        // which a form returns without asking the service.
        m_server->answerAlways(Reply::json(R"({"code":10008})"));

        FormUnderTest under(screen);
        RegisterForm& form = under.form();
        form.setEmail(email);
        form.setEmailCode(code);
        form.setPassword(password);
        form.setPassword2(password2);
        // Set for all three screens, so that the body check below can show that only sign-up sends
        // it.
        form.setInviteCode(u"INV"_s);
        const Outcome outcome = QCoro::waitFor(under.submit(m_env->forms(), &m_env->screen));

        if (!message.isEmpty()) {
            QCOMPARE(outcome, Outcome::Invalid);
            QCOMPARE(m_env->screen.messages, QStringList { message });
            // The rules are checked before the busy indicator is shown, so a rejected form leaves
            // both the indicator and the server untouched.
            QCOMPARE(m_env->screen.busyShown, 0);
            // A request sent by mistake would need the event loop to reach the server; without the
            // wait the list could be empty just because it was read too early.
            QTest::qWait(50);
            QVERIFY(m_server->requests().isEmpty());
            return;
        }
        QCOMPARE(outcome, Outcome::Refused);
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_env->screen.busyShown, 1);
        QCOMPARE(m_env->screen.busyHidden, 1);
        const QJsonObject body
            = QJsonDocument::fromJson(m_server->requests().first().body).object();
        QCOMPARE(body.value(u"password"_s).toString(), password);
        QCOMPARE(body.value(u"password2"_s).toString(), password2);
        // Every key goes, those a screen has no field for as empty texts.
        const QString sentEmail = screen == Screen::Change ? QString() : u"a@example.com"_s;
        // toString() returns its argument when the key is missing, so "<absent>" tells a key that
        // was left out from one sent as an empty text.
        QCOMPARE(body.value(u"email"_s).toString(u"<absent>"_s), sentEmail);
        QCOMPARE(body.value(u"invite_code"_s).toString(u"<absent>"_s),
                 screen == Screen::SignUp ? u"INV"_s : QString());
        QCOMPARE(body.value(u"email_code"_s).toString(u"<absent>"_s),
                 screen == Screen::Change ? QString() : code);
        if (screen != Screen::Change)
            QCOMPARE(form.record().email, sentEmail);
    }

    // Send → the service's answer → what the countdown does. Sign-up gives
    // "Send" back on any refusal; reset only when the address was refused.
    void codeRequest_data()
    {
        QTest::addColumn<Screen>("screen");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("stillCounting");

        const S& t = S::current();
        QTest::newRow("sign-up: sent")
            << Screen::SignUp << Reply::json(R"({"code":200})") << Outcome::Done
            << QStringList { t.sent_successfully() } << true;
        QTest::newRow("sign-up: too frequent")
            << Screen::SignUp << Reply::json(R"({"code":10006})") << Outcome::Refused
            << QStringList { t.E10006() } << false;
        QTest::newRow("sign-up: address refused")
            << Screen::SignUp << Reply::json(R"({"code":10003})") << Outcome::Refused
            << QStringList { t.E10003() } << false;
        // The body claims code 200 but the HTTP status is 500, and the status wins: the outcome is
        // Failed with the network message. This is no refusal, so the countdown goes on.
        QTest::newRow("sign-up: server error")
            << Screen::SignUp << Reply::json(R"({"code":200})", 500) << Outcome::Failed
            << QStringList { t.network_error_check_network() } << true;
        QTest::newRow("reset: sent")
            << Screen::Reset << Reply::json(R"({"code":200})") << Outcome::Done
            << QStringList { t.sent_successfully() } << true;
        QTest::newRow("reset: too frequent runs on")
            << Screen::Reset << Reply::json(R"({"code":10006})") << Outcome::Refused
            << QStringList { t.E10006() } << true;
        QTest::newRow("reset: address refused stops")
            << Screen::Reset << Reply::json(R"({"code":10003})") << Outcome::Refused
            << QStringList { t.E10003() } << false;
        QTest::newRow("reset: server error")
            << Screen::Reset << Reply::json(R"({"code":200})", 500) << Outcome::Failed
            << QStringList { t.network_error_check_network() } << true;
    }

    void codeRequest()
    {
        QFETCH(Screen, screen);
        QFETCH(Reply, reply);
        QFETCH(Outcome, outcome);
        QFETCH(QStringList, messages);
        QFETCH(bool, stillCounting);
        m_server->answerAlways(reply);

        FormUnderTest under(screen);
        CodeRequestForm& form = *under.codeForm;
        form.setEmail(u" user@example.com "_s);
        form.setPassword(u"typed so far"_s);
        // The task is kept instead of being waited for at once. The call runs until it first has
        // to wait, which is far enough to start the countdown, and the reply cannot be handled
        // before the event loop runs in waitFor().
        auto task = form.sendEmailAuthCode(m_env->forms(), &m_env->screen);
        // The wait starts with the press, before the answer.
        QVERIFY(form.countdown().isRunning());
        QCOMPARE(QCoro::waitFor(std::move(task)), outcome);

        QCOMPARE(m_env->screen.messages, messages);
        QCOMPARE(form.countdown().isRunning(), stillCounting);
        QCOMPARE(form.countdown().sendAllowed(), true); // the first second still offers "Send"
        if (stillCounting) {
            // One tick brings the counter to 59 and withdraws "Send". Change never gets here, so
            // the timer is set.
            under.timer->fire();
            QCOMPARE(form.countdown().sendAllowed(), false);
            QCOMPARE(form.countdown().counter(), 59);
        }
        // Sign-up holds the busy indicator; reset lets the user go on typing.
        const int busy = screen == Screen::SignUp ? 1 : 0;
        QCOMPARE(m_env->screen.busyShown, busy);
        QCOMPARE(m_env->screen.busyHidden, busy);

        // The whole record goes, with the trimmed address, which the form keeps.
        QCOMPARE(m_server->requests().size(), 1);
        const QJsonObject body
            = QJsonDocument::fromJson(m_server->requests().first().body).object();
        QCOMPARE(m_server->requests().first().path(), QByteArray("/api/v1/user/send_verify"));
        QCOMPARE(body.value(u"email"_s).toString(), u"user@example.com"_s);
        QCOMPARE(body.value(u"password"_s).toString(), u"typed so far"_s);
        QCOMPARE(form.record().email, u"user@example.com"_s);
    }

    void codeRequestWithABadAddressSendsNothing()
    {
        m_server->answerAlways(Reply::json(R"({"code":200})"));
        for (const Screen screen : { Screen::SignUp, Screen::Reset }) {
            // Both passes share one screen, so without this the second would find two messages
            // instead of one.
            m_env->screen.messages.clear();
            FormUnderTest under(screen);
            // After trimming, "user@localhost" still has no dot in its domain, so it fails like
            // the one-label address in checksInOrder.
            under.codeForm->setEmail(u"  user@localhost "_s);
            QCOMPARE(
                QCoro::waitFor(under.codeForm->sendEmailAuthCode(m_env->forms(), &m_env->screen)),
                Outcome::Invalid);
            QCOMPARE(m_env->screen.messages, QStringList { S::current().E10003() });
            QVERIFY(!under.codeForm->countdown().isRunning());
            // armed counts how often the timer was started. Zero shows that the countdown was not
            // started at all, rather than started and stopped again.
            QCOMPARE(under.timer->armed, 0);
        }
        QTest::qWait(50);
        QVERIFY(m_server->requests().isEmpty());
    }

    // A second press in the first second sends again and re-arms the wait.
    void secondPressInTheFirstSecondSendsAgain()
    {
        m_server->answerAlways(Reply::json(R"({"code":200})"));
        FormUnderTest under(Screen::SignUp);
        under.codeForm->setEmail(u"user@example.com"_s);
        QCoro::waitFor(under.codeForm->sendEmailAuthCode(m_env->forms(), &m_env->screen));
        QCoro::waitFor(under.codeForm->sendEmailAuthCode(m_env->forms(), &m_env->screen));
        QCOMPARE(m_server->requests().size(), 2);
        QCOMPARE(under.timer->armed, 2);
        // Two presses and one tick leave 59 and not 58: the second press starts the wait over and
        // does not add a second countdown.
        under.timer->fire();
        QCOMPARE(under.codeForm->countdown().counter(), 59);
    }

    void registrationSignsIn()
    {
        m_server->answerAlways(Reply::json(kAccount));
        FormUnderTest under(Screen::SignUp);
        RegisterForm& form = under.form();
        form.setEmail(u"new@example.com"_s);
        form.setEmailCode(u"123456"_s);
        form.setPassword(u"pw"_s);
        form.setPassword2(u"pw"_s);

        QCOMPARE(QCoro::waitFor(under.submit(m_env->forms(), &m_env->screen)), Outcome::Done);
        QCOMPARE(m_server->requests().first().path(), QByteArray("/api/v1/user/register"));
        PreferencesStore& store = m_env->store();
        QCOMPARE(store.getString(PrefKeys::pref_api_user_email),
                 std::optional(u"new@example.com"_s));
        QCOMPARE(store.getInt(PrefKeys::pref_api_user_uid), std::optional<qint64>(77));
        QCOMPARE(store.getInt(PrefKeys::pref_api_user_expired_at),
                 std::optional<qint64>(1893456000));
        QCOMPARE(m_env->prefs.restart().getString(PrefKeys::pref_api_user_token),
                 std::optional(u"tok-new"_s));
        // The signal may arrive after the task has finished, so the count is waited for instead of
        // read once.
        QTRY_COMPARE(m_events, 1);
        // No message: the screen just closes.
        QCOMPARE(m_env->screen.messages, QStringList());
    }

    // Neither password screen signs anybody in or out, and both say so when done.
    void passwordScreensTouchNoKeys_data()
    {
        QTest::addColumn<Screen>("screen");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("message");
        QTest::newRow("reset") << Screen::Reset << QByteArray("/api/v1/user/password/reset")
                               << S::current().reset_password_successfully();
        QTest::newRow("change") << Screen::Change << QByteArray("/api/v1/user/password/modify")
                                << S::current().change_password_successfully();
    }

    void passwordScreensTouchNoKeys()
    {
        QFETCH(Screen, screen);
        QFETCH(QByteArray, path);
        QFETCH(QString, message);
        // The reply carries a whole account, so a form that handled it as a registration would
        // overwrite the address stored below, store uid 77 and announce a sign-in. Each of the
        // three is checked at the end.
        m_server->answerAlways(Reply::json(kAccount));
        PreferencesStore& store = m_env->store();
        QCoro::waitFor(store.setString(PrefKeys::pref_api_user_email, u"old@example.com"_s));

        FormUnderTest under(screen);
        RegisterForm& form = under.form();
        form.setEmail(u"new@example.com"_s);
        form.setEmailCode(u"123456"_s);
        form.setPassword(u"pw"_s);
        form.setPassword2(u"pw"_s);
        QCOMPARE(QCoro::waitFor(under.submit(m_env->forms(), &m_env->screen)), Outcome::Done);

        QCOMPARE(m_server->requests().first().path(), path);
        QCOMPARE(m_env->screen.messages, QStringList { message });
        QCOMPARE(store.getString(PrefKeys::pref_api_user_email),
                 std::optional(u"old@example.com"_s));
        QVERIFY(!store.getInt(PrefKeys::pref_api_user_uid));
        QTest::qWait(50);
        QCOMPARE(m_events, 0);
    }

    // The screen may close while a call is out: nothing is left running.
    void formMayGoWhileTheCallIsOut()
    {
        // 10006 is an answer on which a sign-up form stops its countdown. That makes it the
        // telling one here, since the form and its countdown no longer exist when it arrives.
        m_server->answerAlways(Reply::json(R"({"code":10006})"));
        auto under = std::make_unique<FormUnderTest>(Screen::SignUp);
        under->codeForm->setEmail(u"user@example.com"_s);
        auto task = under->codeForm->sendEmailAuthCode(m_env->forms(), &m_env->screen);
        // Destroys the form, its countdown and its timer. The event loop has not run since the
        // call began, so the reply cannot have been handled yet.
        under.reset();
        QCOMPARE(QCoro::waitFor(std::move(task)), Outcome::Refused);
        // The indicator belongs to the screen and not to the form, so the call still has to hide
        // it once after the form is gone.
        QCOMPARE(m_env->screen.busyHidden, 1);
    }

private:
    std::unique_ptr<ApiTestEnvironment> m_env;
    std::unique_ptr<LoopbackHttpServer> m_server;
    // Created together with the test object, because the first init() already needs it as the
    // context of its connection.
    std::unique_ptr<QObject> m_listener = std::make_unique<QObject>();
    // How often Session::signedIn was emitted since the last init().
    int m_events = 0;
};

QTEST_MAIN(AccountFormsTest)
#include "tst_account_forms.moc"
