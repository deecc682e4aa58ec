/*
 * Drives the sign-up, reset and change screens as real widgets, with a local HTTP server answering
 * their calls and a hand-stepped timer in place of a real wait for the countdown. Child widgets
 * are looked up by object name, so renaming one in a screen breaks these tests. init() gives each
 * test a fresh environment and server, and cleanup() takes them down again. Tests put text, keys
 * or clicks into the widgets and read the result from the screen, its form's record or the
 * messages collected by the environment.
 */
#include "l10n/S.h"
#include "pages/password/ChangePassword.h"
#include "pages/password/ResetPassword.h"
#include "pages/password/ResetPasswordForm.h"
#include "pages/sign_up/SignUp.h"
#include "pages/sign_up/SignUpForm.h"
#include "support/ApiTestEnvironment.h"
#include "support/LoopbackHttpServer.h"
#include "support/SteppedTimer.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace kestro;
using namespace Qt::StringLiterals;
using test::ApiTestEnvironment;
using test::LoopbackHttpServer;
using test::SteppedTimer;
using Reply = LoopbackHttpServer::Reply;

namespace {

// Both the environment and the server take this address, so the two must stay the same for a
// request to arrive.
const QString kHost = u"127.0.0.104"_s;

// Gives one entry per line edit, in the order findChildren() meets them, so a comparison checks
// the number and order of fields as well as their words. A field without a proper label still adds
// an entry, which keeps the others in place.
QStringList labelTexts(const QWidget& screen)
{
    QStringList texts;
    for (const QLineEdit* field : screen.findChildren<QLineEdit*>()) {
        // Labels are found by name: the field "email" needs a label called "email_label".
        const auto* label = screen.findChild<QLabel*>(field->objectName() + u"_label"_s);
        // isHidden() is used because the screens here are not shown: isVisible() would be false
        // for every label, while isHidden() tells whether this label itself was hidden.
        texts.append(label && label->buddy() == field && !label->isHidden() ? label->text()
                                                                            : u"<none>"_s);
    }
    return texts;
}

} // namespace

// The three account form screens: what they show, how their fields reach
// the form, the eye buttons, the send button's countdown and its end.
class FormScreensTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<ApiTestEnvironment>(kHost, u"127.0.0.105"_s, u"127.0.0.106"_s);
        m_server = std::make_unique<LoopbackHttpServer>();
        QVERIFY(m_server->listen(kHost, ApiTestEnvironment::kEntry0Port));
    }

    void cleanup()
    {
        // Taken down in the reverse order of init().
        m_server.reset();
        m_env.reset();
    }

    // Every field has a visible label tied to it and is named with its words.
    void fieldsAreLabelled()
    {
        const S& t = S::current();
        SignUp signUp(m_env->forms(), &m_env->screen, {});
        ResetPassword reset(m_env->forms(), &m_env->screen, {});
        ChangePassword change(m_env->forms(), &m_env->screen);
        QCOMPARE(labelTexts(signUp),
                 (QStringList { t.Email(), t.Email_auth_code(), t.Password(), t.Repeat_password(),
                                t.Invite_code_optional() }));
        QCOMPARE(labelTexts(reset),
                 (QStringList { t.Email(), t.Email_auth_code(), t.new_password(),
                                t.repeat_new_password() }));
        QCOMPARE(labelTexts(change), (QStringList { t.Change_password(), t.Repeat_password() }));
        // The casts give the list one element type; three different class pointers would not
        // deduce to one.
        for (const QWidget* screen :
             { static_cast<QWidget*>(&signUp), static_cast<QWidget*>(&reset),
               static_cast<QWidget*>(&change) }) {
            for (const QLineEdit* field : screen->findChildren<QLineEdit*>())
                QVERIFY2(!field->accessibleName().isEmpty(), qPrintable(field->objectName()));
        }
        // Only the screens that deal with the service's terms show them.
        QVERIFY(signUp.findChild<QLabel*>(u"statement"_s));
        QVERIFY(reset.findChild<QLabel*>(u"statement"_s));
        QVERIFY(!change.findChild<QLabel*>(u"statement"_s));
    }

    // Text that arrives without keys (input method, autofill, a screen
    // reader) reaches the record like typing does.
    void fieldsWriteTheRecordOnEveryChange()
    {
        SignUp screen(m_env->forms(), &m_env->screen, {});
        // Pairs each field's object name with the record member it must fill.
        const QList<std::pair<QString, QString Register::*>> fields {
            { u"email"_s, &Register::email },
            { u"email_code"_s, &Register::emailCode },
            { u"password"_s, &Register::password },
            { u"password2"_s, &Register::password2 },
            { u"invite_code"_s, &Register::inviteCode },
        };
        for (const auto& [name, member] : fields) {
            auto* field = screen.findChild<QLineEdit*>(name);
            QVERIFY2(field, qPrintable(name));
            // The text carries the field's own name, such as "email text", so two fields wired to
            // each other's members would fail. setText() emits textChanged but not textEdited, so
            // a screen listening to the latter would fail too.
            field->setText(name + u" text"_s);
            QCOMPARE(screen.form().record().*member, name + u" text"_s);
            // Emptying a field has to reach the record as well, or the old value would still be
            // sent.
            field->clear();
            QCOMPARE(screen.form().record().*member, QString());
        }
    }

    // The action's text names what the next trigger does, so it reads "show" while the password is
    // masked. The second field is checked in between to prove that the toggle stays with its own
    // field.
    void eyeButtonsToggleTheirOwnField()
    {
        const S& t = S::current();
        ChangePassword screen(m_env->forms(), &m_env->screen);
        auto* first = screen.findChild<QLineEdit*>(u"password"_s);
        auto* second = screen.findChild<QLineEdit*>(u"password2"_s);
        auto* eye = screen.findChild<QAction*>(u"password_reveal"_s);
        QVERIFY(first && second && eye);
        QCOMPARE(first->echoMode(), QLineEdit::Password);
        QCOMPARE(eye->text(), t.Show_password());
        eye->trigger();
        QCOMPARE(first->echoMode(), QLineEdit::Normal);
        QCOMPARE(second->echoMode(), QLineEdit::Password);
        QCOMPARE(eye->text(), t.Hide_password());
        eye->trigger();
        QCOMPARE(first->echoMode(), QLineEdit::Password);
    }

    void enterMovesToTheNextField()
    {
        ResetPassword screen(m_env->forms(), &m_env->screen, {});
        screen.show();
        // A widget reports focus only in an active window, so the screen has to be on display
        // before the focus checks.
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        auto* email = screen.findChild<QLineEdit*>(u"email"_s);
        QTRY_VERIFY(email->hasFocus());
        QTest::keyClick(email, Qt::Key_Return);
        QTRY_VERIFY(screen.findChild<QLineEdit*>(u"email_code"_s)->hasFocus());
    }

    // The send button through a whole wait, then the screen closing mid-wait.
    void sendButtonCountsDownAndStopsWithItsScreen()
    {
        m_server->answerAlways(Reply::json(R"({"code":200})"));
        // The flag lives outside the timer so that it can still be read once the timer is gone.
        bool timerAlive = false;
        auto* timer = new SteppedTimer(&timerAlive);
        // The form owns the timer from here on. The raw pointer kept above stays usable for
        // stepping until the screen is deleted.
        auto* screen
            = new ResetPassword(m_env->forms(), &m_env->screen, {},
                                new ResetPasswordForm(std::unique_ptr<SteppedTimer>(timer)));
        QPointer<QPushButton> send = screen->findChild<QPushButton*>(u"email_code_send"_s);
        QVERIFY(send);
        QCOMPARE(send->text(), S::current().Send());

        screen->findChild<QLineEdit*>(u"email"_s)->setText(u"user@example.com"_s);
        send->click();
        QVERIFY(m_server->waitForRequests(1));
        QTRY_COMPARE(m_env->screen.messages, QStringList { S::current().sent_successfully() });
        // A successful send leaves the button as it was; the first tick is what disables it and
        // starts the numbers.
        QVERIFY(send->isEnabled());
        timer->fire();
        QCOMPARE(send->text(), u"59"_s);
        QVERIFY(!send->isEnabled());
        // What a screen reader reads is what the button shows.
        QCOMPARE(send->accessibleName(), u"59"_s);
        // The first tick showed 59, so these 59 ticks lead from 58 down to 0. The button still
        // shows "0" after them, and one more tick, the 61st, brings back the normal text, enables
        // it and stops the timer.
        for (int second = 58; second >= 0; --second)
            timer->fire();
        QCOMPARE(send->text(), u"0"_s);
        timer->fire();
        QCOMPARE(send->text(), S::current().Send());
        QVERIFY(send->isEnabled());
        QVERIFY(!timer->isActive());

        send->click();
        // The server's count runs on from the first send, so the second request makes it 2.
        QVERIFY(m_server->waitForRequests(2));
        QVERIFY(timer->isActive());
        // The countdown is running at this point, so this covers a screen closed in the middle of
        // it. Afterwards only the flag may be read, because the timer pointer dangles.
        delete screen;
        QVERIFY(!timerAlive);
    }

private:
    std::unique_ptr<ApiTestEnvironment> m_env;
    std::unique_ptr<LoopbackHttpServer> m_server;
};

QTEST_MAIN(FormScreensTest)
#include "tst_form_screens.moc"
