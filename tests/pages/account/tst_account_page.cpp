/*
 * Drives the account page against a fake account service, with the sign-in keys written straight
 * into the test preferences. Each page test builds the service, the AccountState and the page in
 * that order, because each takes the one before it, and followSignIn() then ties the state to the
 * shared Session. Changes reach the page through the event loop, so the tests wait with the QTRY
 * macros where they expect one. The addresses that the page or the notice browser hands out are
 * collected in m_opened, which init() empties together with the preferences.
 */
#include "account/AccountState.h"
#include "l10n/S.h"
#include "pages/account/Account.h"
#include "pages/account/NoticeBrowser.h"
#include "pages/account/NoticeEntry.h"
#include "pages/account/ReferralDialog.h"
#include "prefs/PrefKeys.h"
#include "session/Session.h"
#include "support/FakeAccountService.h"
#include "support/RecordingScreenContext.h"
#include "support/TestPreferences.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace kestro;
using namespace kestro::test;
using namespace Qt::StringLiterals;

namespace {

// Two friends invited, 1.5 hours received.
InviteCode sampleInvite()
{
    // receivedTime is in seconds: 5400 / 3600 gives the "1.50" that referralCopiesToTheClipboard
    // looks for in the dialog's text.
    return InviteCode { .code = u"CODE1"_s,
                        .link = u"https://x.test/r/CODE1"_s,
                        .msg = u"Invite"_s,
                        .invitedNumber = 2,
                        .receivedTime = 5400 };
}

} // namespace

class TestAccountPage : public QObject
{
    Q_OBJECT
private:
    TestPreferences m_prefs;
    // Filled by the openUrl hook of the page and by the opener given to the NoticeBrowser; a test
    // compares the whole list, so an extra address fails it too.
    QList<QUrl> m_opened;

    // Waits for each write to finish, so the three keys are stored before a test builds its
    // AccountState. The uid and the address are the same as in the UserInfo that the signed-in
    // tests give the fake service.
    void signIn()
    {
        PreferencesStore& s = m_prefs.store();
        QCoro::waitFor(s.setString(PrefKeys::pref_api_user_email, u"a@b.c"_s));
        QCoro::waitFor(s.setString(PrefKeys::pref_api_user_token, u"t"_s));
        QCoro::waitFor(s.setInt(PrefKeys::pref_api_user_uid, 42));
    }

    // Returning true from openUrl reports the address as opened without starting a browser.
    // openRoute does nothing here; the menu test replaces it and adds a signOut hook of its own.
    // The lambda keeps a pointer to this object, which outlives each page built inside a test.
    Account::Hooks hooks()
    {
        Account::Hooks h;
        h.openUrl = [this](const QUrl& url) {
            m_opened.append(url);
            return true;
        };
        h.openRoute = [](const QString&, std::function<void()>) {};
        return h;
    }

private slots:
    // Qt Test runs this before each test function and before each row of a data table, so rows do
    // not share keys or opened addresses either.
    void init()
    {
        m_prefs.reset();
        m_opened.clear();
    }

    void signOutTurnsThePageSignedOut()
    {
        signIn();
        FakeAccountService service;
        service.user = UserInfo { .uid = 42, .email = u"a@b.c"_s, .expiredAt = 0 };
        service.notices = QList<Notice> { { .title = u"Hello"_s, .text = u"<p>hi</p>"_s } };
        RecordingScreenContext screen;
        AccountState state(service, &screen);
        state.followSignIn(Session::instance());
        Account page(state, &screen, hooks());
        page.resize(800, 700);
        page.show();
        QTRY_VERIFY(page.state().signedIn());
        QVERIFY(page.menuButton().isVisible());
        QVERIFY(page.refreshButton().isVisible());
        QCOMPARE(page.emailLabel().text(), u"a@b.c"_s);
        QTRY_COMPARE(page.noticeList().findChildren<NoticeEntry*>().size(), 1);

        // The sign-out goes through the Session and not through the page's menu, so the page can
        // learn of it only through the state it follows.
        QCoro::waitFor(Session::instance().signOut());
        QTRY_VERIFY(!page.state().signedIn());
        QVERIFY(!page.menuButton().isVisible());
        QVERIFY(!page.refreshButton().isVisible());
        QVERIFY(page.signInButton().isVisible());
        QCOMPARE(page.signInButton().text(), u"Sign in"_s);
        QCOMPARE(page.expiryLabel().text(), u"Please login"_s);
        QVERIFY(page.supportButton().isVisible());
        QVERIFY(page.referralButton().isVisible());
        // Signing out leaves the notices alone: the one entry counted before is still listed.
        QCOMPARE(page.noticeList().findChildren<NoticeEntry*>().size(), 1);
    }

    // A notice may carry anything: nothing it names is loaded, and only web
    // links leave the client.
    void noticeFetchesNothingAndOpensOnlyWebLinks()
    {
        NoticeBrowser browser([this](const QUrl& url) {
            m_opened.append(url);
            return true;
        });
        // One notice with an image address, a script link, a web link and tags left open; the text
        // after the open tags must still be shown.
        browser.setHtml(u"<p>See <img src=\"http://127.0.0.1:9/track.png\">"
                        u"<a href=\"javascript:alert(1)\">this</a> and "
                        u"<a href=\"https://example.com/news\">that</a></p><div><b>unclosed"_s);
        browser.resize(400, 200);
        browser.show();
        QVERIFY(browser.toPlainText().contains(u"unclosed"_s));
        QVERIFY(!browser.refusedResources().isEmpty());
        // A stand-in, never a null value, which would let Qt load the address itself.
        QVERIFY(!browser
                     .loadResource(QTextDocument::ImageResource,
                                   QUrl(u"http://127.0.0.1:9/track.png"_s))
                     .isNull());
        // Emitting the signal takes the place of a mouse click, so the test does not depend on
        // where the link is laid out. The script address comes first: the list must still be empty
        // before the web link adds its single entry.
        emit browser.anchorClicked(QUrl(u"javascript:alert(1)"_s));
        QVERIFY(m_opened.isEmpty());
        emit browser.anchorClicked(QUrl(u"https://example.com/news"_s));
        QCOMPARE(m_opened, QList<QUrl> { QUrl(u"https://example.com/news"_s) });
    }

    void referralCopiesToTheClipboard_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("code") << false;
        QTest::newRow("link") << true;
    }
    // No sign-in keys are written here, and the dialog opens all the same with the invite the
    // service returns.
    void referralCopiesToTheClipboard()
    {
        QFETCH(bool, link);
        FakeAccountService service;
        service.invite = sampleInvite();
        RecordingScreenContext screen;
        AccountState state(service, &screen);
        state.followSignIn(Session::instance());
        Account page(state, &screen, hooks());
        page.show();
        page.openReferral();
        QTRY_VERIFY(page.referralDialog());
        ReferralDialog* dialog = page.referralDialog();
        QVERIFY(dialog->shownText().contains(u"1.50"_s));
        dialog->reject(); // Escape: stays open
        QVERIFY(dialog->isVisible());
        (link ? dialog->copyLinkButton() : dialog->copyCodeButton()).click();
        // Copying is what ends the dialog. The reject() above left it open, and the single message
        // checked below comes from the copy.
        QTRY_VERIFY(!page.referralDialog());
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 link ? u"https://x.test/r/CODE1"_s : u"CODE1"_s);
        QCOMPARE(screen.messages, QStringList { u"Copy successfully"_s });
    }

    // The figures belong to the account that asked for them: a sign-out
    // closes the open dialog, and figures that answer after a sign-out open
    // none. The busy indicator ends either way.
    void referralEndsWithTheSession_data()
    {
        QTest::addColumn<bool>("callOut"); // else the dialog is open
        QTest::newRow("dialog open") << false;
        QTest::newRow("call out") << true;
    }
    void referralEndsWithTheSession()
    {
        QFETCH(bool, callOut);
        signIn();
        FakeAccountService service;
        service.user = UserInfo { .uid = 42, .email = u"a@b.c"_s, .expiredAt = 0 };
        service.invite = sampleInvite();
        RecordingScreenContext screen;
        AccountState state(service, &screen);
        state.followSignIn(Session::instance());
        Account page(state, &screen, hooks());
        page.show();
        QTRY_VERIFY(page.state().signedIn());
        // The gate is held only once the page is signed in, so that the user call has already been
        // answered and the one call waiting is the one openReferral() makes.
        if (callOut)
            service.gate.hold();
        page.openReferral();
        if (callOut)
            QTRY_COMPARE(service.gate.waiting(), 1);
        else
            QTRY_VERIFY(page.referralDialog());
        // With the call still out there is no dialog yet, so this pointer is null and the check on
        // it below passes at once; that row rests on the check of page.referralDialog() after the
        // wait. In the other row the QPointer turns null when the dialog is destroyed.
        QPointer<ReferralDialog> dialog = page.referralDialog();

        QCoro::waitFor(Session::instance().signOut());
        QTRY_VERIFY(!page.state().signedIn());
        // Released only after the page shows itself signed out, so that the figures arrive too
        // late. With the dialog already open nothing is being held.
        service.gate.release();
        QTRY_VERIFY(!dialog);
        // Gives a late answer time to open a dialog. Without the wait the next check could pass
        // before the answer was handled.
        QTest::qWait(50);
        QVERIFY(!page.referralDialog());
        QVERIFY(screen.messages.isEmpty()); // nothing copied
        // The two counts are compared with each other, so the check holds however many calls
        // showed the indicator, as long as each one also hid it.
        QCOMPARE(screen.busyShown, screen.busyHidden);
    }

    // A screen reader opens the menu through the button's "ShowMenu" action
    // (Qt's own ignores it on an instant pop-up) and presses its entries.
    void menuOpensAndPressesThroughAccessibility_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("ShowMenu") << QAccessibleActionInterface::showMenuAction();
        QTest::newRow("Press") << QAccessibleActionInterface::pressAction();
    }
    void menuOpensAndPressesThroughAccessibility()
    {
        QFETCH(QString, action);
        signIn();
        FakeAccountService service;
        service.user = UserInfo { .uid = 42, .email = u"a@b.c"_s, .expiredAt = 0 };
        int signOuts = 0;
        QStringList routes;
        Account::Hooks h = hooks();
        // The hook only counts, so choosing "Sign out" in this test does not end the session.
        h.signOut = [&signOuts] { ++signOuts; };
        h.openRoute = [&routes](const QString& route, std::function<void()>) { routes << route; };
        AccountState state(service, nullptr);
        state.followSignIn(Session::instance());
        Account page(state, nullptr, h);
        page.resize(800, 700);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTRY_VERIFY(page.menuButton().isVisible());

        // Qt's accessibility cache owns the interfaces returned here and below, so the test must
        // not delete them.
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(&page.menuButton());
        QCOMPARE(button->text(QAccessible::Name), S::current().More_options());
        QVERIFY(button->state().hasPopup);
        QVERIFY(button->actionInterface()->actionNames().contains(action));
        // The menu closes after each entry, so each round has to open it again through the action
        // under test.
        for (const QString& entry : { S::current().Change_password(), S::current().Sign_out() }) {
            button->actionInterface()->doAction(action);
            QTRY_VERIFY(page.menu().isVisible());
            // Under its button, where a screen reader walking the tree finds it.
            QCOMPARE(button->childCount(), 1);
            QAccessibleInterface* menu = button->child(0);
            QCOMPARE(menu->object(), &page.menu());
            QAccessibleInterface* item = nullptr;
            // The entry is found by its accessible name, so the test does not depend on its
            // position or on separators. If no name matches, item stays null and the check below
            // names the missing entry.
            for (int i = 0; i < menu->childCount(); ++i) {
                if (menu->child(i)->text(QAccessible::Name) == entry)
                    item = menu->child(i);
            }
            QVERIFY2(item, qPrintable(entry));
            item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            QTRY_VERIFY(!page.menu().isVisible());
        }
        QCOMPARE(routes, QStringList { u"/change_password"_s });
        QCOMPARE(signOuts, 1);
    }

    // The chat address comes from the BuildConfig given to the page as its last argument. No
    // sign-in is needed to reach it.
    void supportOpensTheConfiguredChat()
    {
        FakeAccountService service;
        BuildConfig config;
        config.chatPage = u"https://chat.example/room"_s;
        AccountState state(service, nullptr);
        state.followSignIn(Session::instance());
        Account page(state, nullptr, hooks(), config);
        page.supportButton().click();
        QCOMPARE(m_opened, QList<QUrl> { QUrl(u"https://chat.example/room"_s) });
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its moc code has to be included here, after
// the class.
QTEST_MAIN(TestAccountPage)
#include "tst_account_page.moc"
