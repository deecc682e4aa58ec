#include "l10n/S.h"
#include "pages/password/ChangePassword.h"
#include "pages/password/ResetPassword.h"
#include "pages/sign_in/SignIn.h"
#include "pages/sign_up/SignUp.h"
#include "session/Session.h"
#include "support/FakeAccountFormService.h"
#include "support/RecordingScreenContext.h"
#include "support/TestPreferences.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace kestro;
using namespace kestro::test;
using namespace Qt::StringLiterals;

namespace {

enum class Screen { SignIn, SignUp, Reset, Change };
// What ends while the call is out: the screen (closed), the session (signed
// out under it) or the whole window (the client quitting).
enum class Ending { Dismiss, SignOut, Quit };

struct Form
{
    QWidget* widget;
    QString button;
    QStringList fields;
    // What the screen says when the service agrees; empty for the sign-ins,
    // which say nothing and close.
    QString success;
};

Form build(Screen screen, AccountFormService& service, ScreenContext* context)
{
    const S& t = S::current();
    switch (screen) {
    case Screen::SignIn:
        return { new SignIn(service, context, {}),
                 u"sign_in_button"_s,
                 { u"email"_s, u"password"_s },
                 QString() };
    case Screen::SignUp:
        return { new SignUp(service, context, {}),
                 u"sign_up_button"_s,
                 { u"email"_s, u"email_code"_s, u"password"_s, u"password2"_s },
                 QString() };
    case Screen::Reset:
        return { new ResetPassword(service, context, {}),
                 u"confirm_reset"_s,
                 { u"email"_s, u"email_code"_s, u"password"_s, u"password2"_s },
                 t.reset_password_successfully() };
    case Screen::Change:
        break;
    }
    return { new ChangePassword(service, context),
             u"modify"_s,
             { u"password"_s, u"password2"_s },
             t.change_password_successfully() };
}

} // namespace

Q_DECLARE_METATYPE(Screen)
Q_DECLARE_METATYPE(Ending)

// Every account form's call can outlive what asked for it: the answer that
// arrives after its screen closed, its session ended or its window went
// crashes nothing, ends the busy indicator it raised, and stores or says
// only what still belongs to someone.
class FormCallsOutlivedTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_prefs.reset(); }

    void lateAnswer_data()
    {
        QTest::addColumn<Screen>("screen");
        QTest::addColumn<Ending>("ending");
        // Whether someone is signed in once the answer is handled.
        QTest::addColumn<bool>("signedInAfter");
        // Whether the screen's success message reaches the window.
        QTest::addColumn<bool>("tellsSuccess");

        // A sign-in the service accepted starts a session of its own, used
        // a device slot and is kept whatever ended meanwhile.
        QTest::newRow("sign-in, dismissed") << Screen::SignIn << Ending::Dismiss << true << false;
        QTest::newRow("sign-in, signed out") << Screen::SignIn << Ending::SignOut << true << false;
        QTest::newRow("sign-in, quit") << Screen::SignIn << Ending::Quit << true << false;
        QTest::newRow("sign-up, dismissed") << Screen::SignUp << Ending::Dismiss << true << false;
        QTest::newRow("sign-up, signed out") << Screen::SignUp << Ending::SignOut << true << false;
        QTest::newRow("sign-up, quit") << Screen::SignUp << Ending::Quit << true << false;
        // A reset belongs to no session: the window still says it is done.
        QTest::newRow("reset, dismissed") << Screen::Reset << Ending::Dismiss << false << true;
        QTest::newRow("reset, signed out") << Screen::Reset << Ending::SignOut << false << true;
        QTest::newRow("reset, quit") << Screen::Reset << Ending::Quit << false << false;
        // A change belongs to the account signed in when it was asked.
        QTest::newRow("change, dismissed") << Screen::Change << Ending::Dismiss << true << true;
        QTest::newRow("change, signed out") << Screen::Change << Ending::SignOut << false << false;
        QTest::newRow("change, quit") << Screen::Change << Ending::Quit << true << false;
    }
    void lateAnswer()
    {
        QFETCH(Screen, screen);
        QFETCH(Ending, ending);
        QFETCH(bool, signedInAfter);
        QFETCH(bool, tellsSuccess);
        if (screen == Screen::Change)
            m_prefs.signIn();

        FakeAccountFormService service;
        service.gate.hold();
        auto window = std::make_unique<RecordingScreenContext>();
        const Form form = build(screen, service, window.get());
        QPointer<QWidget> widget(form.widget);
        for (const QString& name : form.fields) {
            auto* field = widget->findChild<QLineEdit*>(name);
            QVERIFY2(field, qPrintable(name));
            field->setText(name == u"email"_s ? u"user@example.com"_s : u"secret1"_s);
        }
        auto* button = widget->findChild<QPushButton*>(form.button);
        QVERIFY(button);
        button->click();
        QTRY_COMPARE(service.gate.waiting(), 1);
        QCOMPARE(window->busyShown, 1);
        QCOMPARE(window->busyHidden, 0);

        switch (ending) {
        case Ending::Dismiss:
            delete widget;
            break;
        case Ending::SignOut:
            QCoro::waitFor(Session::instance().signOut());
            break;
        case Ending::Quit:
            delete widget;
            window.reset();
            break;
        }
        service.gate.release();
        QTRY_COMPARE(service.gate.waiting(), 0);

        if (signedInAfter)
            QTRY_VERIFY(Session::instance().isSignedIn());
        QTest::qWait(50); // whatever the answer still does
        QCOMPARE(Session::instance().isSignedIn(), signedInAfter);
        if (window) {
            QCOMPARE(window->busyHidden, 1);
            QCOMPARE(window->messages, tellsSuccess ? QStringList { form.success } : QStringList());
        }
        delete widget;
    }

private:
    TestPreferences m_prefs;
};

QTEST_MAIN(FormCallsOutlivedTest)
#include "tst_form_calls_outlived.moc"
