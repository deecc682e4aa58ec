/*
 * Runs the sign-in screen against a loopback HTTP server and a fake shell, and checks both what
 * the user sees and what leaves the screen. For each test init() builds the environment, the
 * server, the shell and then the screen, and cleanup() takes them down with the shell first. Tests
 * act on child widgets found by object name, then read the outcome from the form's record, the
 * server's requests, the shell's lists or the opened links. The interface language is shared by
 * the whole process, so a test that changes it relies on cleanup() to put it back.
 */
#include "app/Routes.h"
#include "l10n/S.h"
#include "locale/LanguageList.h"
#include "pages/sign_in/SignIn.h"
#include "pages/sign_in/SignInForm.h"
#include "prefs/PrefKeys.h"
#include "support/ApiTestEnvironment.h"
#include "support/LoopbackHttpServer.h"
#include "widgets/AppShell.h"

#include <QAction>
#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace kestro;
using namespace Qt::StringLiterals;
using test::ApiTestEnvironment;
using test::LoopbackHttpServer;
using Reply = LoopbackHttpServer::Reply;

namespace {

// The server listens on this address. The two others given to the environment in init() get no
// listener from this fixture.
const QString kHost = u"127.0.0.94"_s;

// A window standing in for the main window: records what the screen asks of it.
class FakeShell : public QWidget, public AppShell
{
public:
    ScreenContext& screenContext() override { return context; }
    // Opens nothing and does not run the callback. Path and callback are stored at the same index,
    // so a test can play the closing of the pushed screen itself by calling the stored callback.
    void push(const QString& path, std::function<void()> onClosed) override
    {
        pushed.append(path);
        closedCallbacks.append(std::move(onClosed));
    }
    // Only records the request: the screen is not deleted, so m_screen can still be used after it
    // has asked to be closed. pops always equals closed.size().
    void closeScreen(QWidget* screen) override
    {
        closed.append(screen);
        ++pops;
    }

    test::RecordingScreenContext context;
    QStringList pushed;
    QList<std::function<void()>> closedCallbacks;
    QList<QWidget*> closed;
    int pops = 0;
};

} // namespace

// The screen's bindings: fields to the form, buttons to the shell, links to
// the browser, texts to the interface language.
class SignInScreenTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<ApiTestEnvironment>(kHost, u"127.0.0.95"_s, u"127.0.0.96"_s);
        m_server = std::make_unique<LoopbackHttpServer>();
        QVERIFY(m_server->listen(kHost, ApiTestEnvironment::kEntry0Port));
        m_shell = std::make_unique<FakeShell>();
        m_opened.clear();
        // The link opener keeps the URL and reports success, so no real browser starts during the
        // tests.
        m_screen = new SignIn(
            m_env->forms(), nullptr,
            [this](const QUrl& url) {
                m_opened.append(url);
                return true;
            },
            m_shell.get());
        auto* layout = new QVBoxLayout(m_shell.get());
        // The layout is already installed on the shell, so adding the screen makes the shell its
        // parent and owner. m_screen is just a borrowed pointer from here on.
        layout->addWidget(m_screen);
        m_shell->resize(400, 700);
    }

    void cleanup()
    {
        // The shell goes first because it deletes the screen, which was built on the environment's
        // forms. Resetting the environment earlier would leave the screen alive without them.
        m_shell.reset();
        m_server.reset();
        m_env.reset();
        // Tests load other languages into the global texts. Without this the next test would start
        // in whatever language the last one left behind.
        S::load(LanguageList::localeAt(0));
    }

    void fieldsFeedTheForm()
    {
        m_shell->show();
        // Keyboard focus exists only in an active window, so the focus checks below would fail
        // without this wait.
        QVERIFY(QTest::qWaitForWindowActive(m_shell.get()));
        auto* email = child<QLineEdit>("email");
        auto* password = child<QLineEdit>("password");
        QTRY_COMPARE(QApplication::focusWidget(), email);

        QTest::keyClicks(email, u"a@b.c"_s);
        QTest::keyClick(email, Qt::Key_Return);
        // Return in the e-mail field moves on to the password. There is no polling here: the move
        // must have happened by the time keyClick() returns.
        QCOMPARE(QApplication::focusWidget(), password);
        QTest::keyClicks(password, u"pw"_s);
        QCOMPARE(m_screen->form().record().email, u"a@b.c"_s);
        QCOMPARE(m_screen->form().record().password, u"pw"_s);

        auto* reveal = child<QAction>("reveal");
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        reveal->trigger();
        QCOMPARE(password->echoMode(), QLineEdit::Normal);
        reveal->trigger();
        QCOMPARE(password->echoMode(), QLineEdit::Password);
    }

    // Text that arrives without a keystroke (a screen reader's editable-text
    // call, a password manager's autofill) is what setText does: it must
    // reach the form just like typing, and be checked and sent the same way.
    void textSetWithoutTypingReachesTheForm_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message"); // empty: the form is sent

        QTest::newRow("both filled: sent") << u" a@b.c "_s << u"pw"_s << QString();
        // The expected texts are fetched while the table is built, before init() runs for the row.
        // They match the screen's language because cleanup() restores the same one after every
        // test.
        QTest::newRow("no e-mail: refused") << QString() << u"pw"_s << S::current().E10003();
        QTest::newRow("no password: refused") << u"a@b.c"_s << QString() << S::current().E10002();
    }

    void textSetWithoutTypingReachesTheForm()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, message);
        // A refusal is enough here, as only the outgoing request matters. The rows that must not
        // send anything would otherwise be hard to tell from a server that gave no answer.
        m_server->answerAlways(Reply::json(R"({"code":10018})"));
        m_shell->show();
        auto* emailField = child<QLineEdit>("email");
        auto* passwordField = child<QLineEdit>("password");
        // Typed first and then replaced, so a stale typed value cannot pass.
        QTest::keyClicks(emailField, u"typed@x.y"_s);
        QTest::keyClicks(passwordField, u"typed"_s);
        emailField->setText(email);
        passwordField->setText(password);
        // The record is compared with the untrimmed value, so trimming in the form itself would
        // fail here.
        QCOMPARE(m_screen->form().record().email, email);
        QCOMPARE(m_screen->form().record().password, password);

        child<QPushButton>("sign_in_button")->click();
        if (message.isEmpty()) {
            QVERIFY(m_server->waitForRequests(1));
            const QJsonObject body
                = QJsonDocument::fromJson(m_server->requests().first().body).object();
            QCOMPARE(body.value(u"email"_s).toString(), email.trimmed());
            QCOMPARE(body.value(u"password"_s).toString(), password);
        } else {
            // Compared without polling, so the local check must report during the click and with
            // exactly one message.
            QCOMPARE(m_shell->context.messages, QStringList { message });
            // A request that must not come cannot be polled for, so a stray one gets a moment to
            // arrive before the list is checked.
            QTest::qWait(50);
            QVERIFY(m_server->requests().isEmpty());
        }
    }

    // Each field has a visible name above it that stays while typing, tied
    // to the field, and the field is named the same for assistive technology.
    void fieldsHaveVisibleLabels_data()
    {
        QTest::addColumn<int>("language");
        for (int i = 0; i < LanguageList::kCount; ++i)
            QTest::newRow(qPrintable(LanguageList::localeAt(i).toString())) << i;
    }

    void fieldsHaveVisibleLabels()
    {
        QFETCH(int, language);
        S::load(LanguageList::localeAt(language));
        QEvent change(QEvent::LanguageChange);
        // Loading the texts does not touch existing widgets. The event makes the screen read them
        // again, and sendEvent() returns only after it has been handled.
        QCoreApplication::sendEvent(m_screen, &change);
        m_shell->show();
        // Positions and sizes are compared below, and they are settled only once the window has
        // been laid out and exposed.
        QVERIFY(QTest::qWaitForWindowExposed(m_shell.get()));

        // Built after S::load(), so the expected texts are in the row's language.
        const struct
        {
            const char* label;
            const char* field;
            QString text;
        } pairs[] = { { "email_label", "email", S::current().Email() },
                      { "password_label", "password", S::current().Password() } };
        for (const auto& pair : pairs) {
            auto* label = child<QLabel>(pair.label);
            auto* field = child<QLineEdit>(pair.field);
            QCOMPARE(label->text(), pair.text);
            QCOMPARE(label->buddy(), field);
            QVERIFY(label->isVisible());
            QCOMPARE(field->accessibleName(), pair.text);
            // Above its field, not beside or over it, and not cut off.
            const QRect labelBox(label->mapTo(m_screen, QPoint()), label->size());
            const QRect fieldBox(field->mapTo(m_screen, QPoint()), field->size());
            // QRect::bottom() is top + height - 1: a label at y 10 with height 20 ends at 29, so a
            // field starting at 30 passes and one at 29 overlaps by a pixel. Both boxes are mapped
            // to the screen first, because a widget's own position is relative to its parent.
            QVERIFY(labelBox.bottom() < fieldBox.top());
            QVERIFY(label->width() >= label->sizeHint().width());
            // Typing leaves the label in place.
            QTest::keyClicks(field, u"x"_s);
            QVERIFY(label->isVisible());
        }
    }

    void signInButton_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("pops");

        QTest::newRow("signed in: the screen closes") << QByteArray(
            R"({"code":200,"entities":{"uid":3,"email":"a@b.c","token":"t","expired_at":9}})")
                                                      << 1;
        QTest::newRow("refused: the screen stays") << QByteArray(R"({"code":10018})") << 0;
    }

    void signInButton()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, pops);
        m_server->answerAlways(Reply::json(answer));
        m_shell->show();
        QTest::keyClicks(child<QLineEdit>("email"), u"a@b.c"_s);
        QTest::keyClicks(child<QLineEdit>("password"), u"pw"_s);

        child<QPushButton>("sign_in_button")->click();
        QVERIFY(m_server->waitForRequests(1));
        if (pops > 0) {
            // The reply arrives through the event loop, so the close is polled for.
            QTRY_COMPARE(m_shell->pops, pops);
        } else {
            // The service's own message goes where the service reports (the
            // app core's relay to the window), the screen's tip to the shell.
            QTRY_COMPARE(m_shell->context.messages.size(), 1);
            QCOMPARE(m_env->screen.messages.size(), 1);
            // Gives a late close time to show up, since the count is already 0 and would pass at
            // once.
            QTest::qWait(50);
            QCOMPARE(m_shell->pops, 0);
        }
        // The busy indicator is the shell's: none was injected.
        QCOMPARE(m_shell->context.busyShown, 1);
        QCOMPARE(m_env->screen.busyShown, 0);
    }

    void buttonsOpenRoutes()
    {
        m_shell->show();
        child<QPushButton>("forget_password")->click();
        child<QPushButton>("sign_up_button")->click();
        // The paths are spelled out instead of taken from RoutePaths, so a changed constant is
        // noticed here. push() opens nothing, which is why both buttons can be clicked in a row.
        QCOMPARE(m_shell->pushed, (QStringList { u"/reset_password"_s, u"/sign_up"_s }));
        QCOMPARE(m_shell->pops, 0);
        child<QToolButton>("back")->click();
        QCOMPARE(m_shell->pops, 1);
    }

    void returningFromSignUp_data()
    {
        QTest::addColumn<bool>("registered");
        QTest::newRow("registered: closes too") << true;
        QTest::newRow("came back without: stays") << false;
    }

    // Plays the sign-up screen by hand: a registration is the stored e-mail, token and uid, and
    // the closing is a call to the recorded callback. The screen must then ask to be closed only
    // if the account is there.
    void returningFromSignUp()
    {
        QFETCH(bool, registered);
        m_shell->show();
        child<QPushButton>("sign_up_button")->click();
        QCOMPARE(m_shell->pushed, QStringList { RoutePaths::signUp });
        QVERIFY(m_shell->closedCallbacks.last());
        if (registered) {
            PreferencesStore& store = m_env->store();
            // Each write is waited for, so all three values are stored before the callback runs.
            QCoro::waitFor(store.setString(PrefKeys::pref_api_user_email, u"a@b.c"_s));
            QCoro::waitFor(store.setString(PrefKeys::pref_api_user_token, u"t"_s));
            QCoro::waitFor(store.setInt(PrefKeys::pref_api_user_uid, 5));
        }
        m_shell->closedCallbacks.last()(); // the sign-up screen has closed
        if (registered) {
            QTRY_COMPARE(m_shell->closed, QList<QWidget*> { m_screen });
        } else {
            QTest::qWait(100);
            QCOMPARE(m_shell->pops, 0);
        }

        // Reopened and closed without signing up: nothing happens.
        child<QPushButton>("forget_password")->click();
        QCOMPARE(m_shell->pushed.last(), RoutePaths::resetPassword);
        // The password reset is pushed with an empty callback, so its closing has nothing to run.
        QVERIFY(!m_shell->closedCallbacks.last());
    }

    void openerGoneBeforeSignUpCloses()
    {
        child<QPushButton>("sign_up_button")->click();
        const auto onClosed = m_shell->closedCallbacks.last();
        // Deleting the screen also removes it from the shell's children, so cleanup() does not
        // delete it a second time.
        delete m_screen;
        m_screen = nullptr;
        onClosed(); // the screen that asked is gone: nothing to close, no crash
        QTest::qWait(50);
        QCOMPARE(m_shell->pops, 0);
    }

    void statementLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");

        QTest::newRow("https") << u"https://example.com/terms.html"_s << true;
        QTest::newRow("http") << u"http://example.com/privacy.html"_s << true;
        QTest::newRow("scheme in capitals") << u"HTTPS://example.com/terms.html"_s << true;
        QTest::newRow("file") << u"file:///etc/passwd"_s << false;
        // This one has a host, so it shows that the scheme is checked as well and a host alone is
        // not enough.
        QTest::newRow("file on a host") << u"file://server/share/run.exe"_s << false;
        QTest::newRow("ftp") << u"ftp://example.com/terms.html"_s << false;
        QTest::newRow("javascript") << u"javascript:alert(1)"_s << false;
        QTest::newRow("mail") << u"mailto:a@b.c"_s << false;
        QTest::newRow("custom handler") << u"ms-settings:privacy"_s << false;
        QTest::newRow("relative") << u"/terms.html"_s << false;
        // Three slashes leave the host empty and make "/terms.html" the path, so the right scheme
        // alone is not enough either.
        QTest::newRow("no host") << u"https:///terms.html"_s << false;
    }

    void statementLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, opened);
        // Emits the label's signal directly, which avoids finding the link's position in the
        // rendered text. The count is read straight after, so the link must be handled during the
        // emit. For the row in capitals, QUrl lowers the scheme on both sides of the comparison.
        emit child<QLabel>("statement")->linkActivated(link);
        QCOMPARE(m_opened.size(), opened ? 1 : 0);
        if (opened)
            QCOMPARE(m_opened.first(), QUrl(link));
    }

    void statementIsStyled()
    {
        const QString html = child<QLabel>("statement")->text();
        static const QRegularExpression div(u"<div[^>]*>"_s);
        int divs = 0;
        for (auto it = div.globalMatch(html); it.hasNext(); ++divs) {
            const QString tag = it.next().captured();
            QVERIFY2(tag.contains(u"color:#808080"_s) && tag.contains(u"font-size:10px"_s)
                         && tag.contains(u"padding:0px 0px 0px 0px"_s),
                     qPrintable(tag));
        }
        // With no div at all the loop would check nothing and still pass.
        QVERIFY(divs > 0);
        QCOMPARE(html.count(u"<a "_s), 2);
    }

    void followsTheInterfaceLanguage()
    {
        auto* signIn = child<QPushButton>("sign_in_button");
        const QString english = signIn->text();
        S::load(LanguageList::localeAt(3));
        QEvent change(QEvent::LanguageChange);
        // Sent to the shell, not to the screen: QWidget hands a language change on to its
        // children, so this also covers the path from window to screen.
        QCoreApplication::sendEvent(m_shell.get(), &change);
        // Shows that the text really changed; the next comparison alone would also pass if both
        // languages had the same word.
        QVERIFY(signIn->text() != english);
        QCOMPARE(signIn->text(), S::current().Sign_in());
        QCOMPARE(signIn->accessibleName(), S::current().Sign_in());
        QCOMPARE(child<QLabel>("email_label")->text(), S::current().Email());
        QCOMPARE(child<QLineEdit>("password")->accessibleName(), S::current().Password());
        QCOMPARE(child<QPushButton>("forget_password")->text(),
                 S::current().forget_password() + u'?');
    }

private:
    // Looks a widget up by type and object name. A missing one ends the program through qFatal(),
    // so callers use the result without a null check; QVERIFY cannot serve here because it returns
    // no value.
    template <typename T> T* child(const char* name) const
    {
        T* found = m_screen->findChild<T*>(QLatin1String(name));
        if (!found)
            qFatal("no child %s", name);
        return found;
    }

    std::unique_ptr<ApiTestEnvironment> m_env;
    std::unique_ptr<LoopbackHttpServer> m_server;
    std::unique_ptr<FakeShell> m_shell;
    // Owned by the shell through its layout. It dangles between cleanup() and the next init().
    SignIn* m_screen = nullptr;
    QList<QUrl> m_opened;
};

QTEST_MAIN(SignInScreenTest)
#include "tst_sign_in_screen.moc"
