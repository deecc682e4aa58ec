#include "app/MyApp.h"
#include "app/Routes.h"
#include "app/ShellPages.h"
#include "app/shell/Base.h"
#include "core/AppCore.h"
#include "l10n/S.h"
#include "locale/CurrentLocale.h"
#include "locale/LanguageList.h"
#include "pages/account/ReferralDialog.h"
#include "prefs/PrefKeys.h"
#include "support/FakeSystemFacts.h"
#include "support/TestPreferences.h"
#include "widgets/TrayAvailability.h"

#include <QApplication>
#include <QCoroTask>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

using namespace kestro;
using namespace kestro::test;

namespace {

// The client signed in on a desktop with a tray: where a user's close hides
// the window instead of ending the client.
struct SignedInWithTray
{
    SignedInWithTray()
    {
        QCoro::waitFor(prefs.store().setString(PrefKeys::pref_api_user_token, QStringLiteral("t")));
        QCoro::waitFor(
            prefs.store().setString(PrefKeys::pref_api_user_email, QStringLiteral("a@b.c")));
        TrayAvailability::overrideForTesting(true);
        root.start(StartupSteps {});
    }
    ~SignedInWithTray() { TrayAvailability::overrideForTesting(std::nullopt); }

    Base* base() const { return root.mainWindow(); }

    TestPreferences prefs;
    FakeSystemFacts facts;
    CurrentLocale locale;
    MyApp root { *qApp, locale };
};

} // namespace

class TestAppRoot : public QObject
{
    Q_OBJECT

    // The referral dialog over the account page, modal as the page opens it.
    static ReferralDialog* openReferral(SignedInWithTray& app)
    {
        auto* dialog = new ReferralDialog(
            InviteCode { .code = QStringLiteral("C"), .invitedNumber = 1, .receivedTime = 60 },
            app.base()->page(1));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
        QTest::qWait(20);
        [&] { QVERIFY(QApplication::activeModalWidget() == dialog); }();
        // The user's close is still refused.
        dialog->close();
        [&] { QVERIFY(dialog->isVisible()); }();
        return dialog;
    }

private slots:
    void mainWindowFrame()
    {
        TestPreferences prefs;
        FakeSystemFacts facts;
        CurrentLocale locale;
        MyApp root(*qApp, locale);
        root.start(StartupSteps {});
        Base* base = root.mainWindow();
        QVERIFY(base);
        QCOMPARE(base->windowTitle(), QStringLiteral("Kestro VPN"));
        QCOMPARE(base->pages().count(), static_cast<int>(shellPages().size()));

        // The window manager is asked for the minimum; the widget enforces it too.
        base->resize(300, 200);
        QCOMPARE(base->size(), QSize(800, 700));
        QTRY_VERIFY(base->isInitialized());
    }

    void switchingLocaleRetextsOpenScreensAtOnce_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("pageTitle");
        QTest::newRow("en_US") << 0 << "Renewal";
        QTest::newRow("zh_CN") << 1 << "续费";
        QTest::newRow("zh_TW") << 2 << "續費";
        QTest::newRow("ko_KR") << 3 << "갱신";
        QTest::newRow("ja_JP") << 4 << "更新";
    }
    void switchingLocaleRetextsOpenScreensAtOnce()
    {
        QFETCH(int, index);
        QFETCH(QString, pageTitle);
        TestPreferences prefs;
        FakeSystemFacts facts;
        CurrentLocale locale;
        MyApp root(*qApp, locale);
        root.start(StartupSteps {});
        QTRY_VERIFY(root.mainWindow()->isInitialized());
        QLabel* page = root.mainWindow()->page(2)->findChild<QLabel*>(QStringLiteral("title"));
        QVERIFY(page);
        // A screen made before the switch must follow too.
        std::unique_ptr<QWidget> pushed(
            routeBuilder(RoutePaths::changePassword)(root.core(), nullptr));
        pushed->show();

        locale.setLocale(LanguageList::localeAt(index == 0 ? 4 : 0));
        QCoreApplication::processEvents();
        locale.setLocale(LanguageList::localeAt(index));
        QTRY_COMPARE(page->text(), pageTitle);
        QCOMPARE(pushed->findChild<QLabel*>(QStringLiteral("title"))->text(),
                 S::current().Change_password());
        QCOMPARE(root.mainWindow()->windowTitle(), QStringLiteral("Kestro VPN"));
    }

    void settingTheSameLocaleAgainChangesNothingVisible()
    {
        TestPreferences prefs;
        FakeSystemFacts facts;
        CurrentLocale locale;
        MyApp root(*qApp, locale);
        root.start(StartupSteps {});
        QTRY_VERIFY(root.mainWindow()->isInitialized());
        locale.setLocale(LanguageList::localeAt(2));
        QCoreApplication::processEvents();
        QLabel* page = root.mainWindow()->page(2)->findChild<QLabel*>(QStringLiteral("title"));
        QVERIFY(page);
        const QString before = page->text();
        QSignalSpy spy(&locale, &CurrentLocale::changed);
        locale.setLocale(LanguageList::localeAt(2));
        QCoreApplication::processEvents();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(page->text(), before);
        QCOMPARE(root.resolvedLocale().toString(), QStringLiteral("zh_TW"));
    }

    // Logging out: the session asks to save first; the window it then closes
    // must close, not hide in a tray the ending session takes away.
    void sessionEndingMakesTheCloseQuit()
    {
        SignedInWithTray app;
        QVERIFY(QTest::qWaitForWindowExposed(app.base()));
        app.root.onSessionEnding();
        QVERIFY(app.base()->close());
    }

    // The referral figures refuse the user's own close, never the session's
    // end: after asking to save, the session closes every window, the modal
    // dialog first, and calls the log-out off when one refuses.
    void sessionEndingClosesTheReferralDialog()
    {
        SignedInWithTray app;
        QVERIFY(QTest::qWaitForWindowExposed(app.base()));
        QPointer<ReferralDialog> dialog = openReferral(app);
        app.root.onSessionEnding();
        QApplication::closeAllWindows(); // what the session does next
        QVERIFY(!app.base()->isVisible());
        QTRY_VERIFY(!dialog);
    }

    // Last: the application's Quit ends this test application's event loops.
    // A quit from the system reaches the signed-in window with a tray, which
    // would hide on a user's close; it closes and the quit goes through.
    void systemQuitIsNotTurnedIntoAHide()
    {
        SignedInWithTray app;
        QVERIFY(QTest::qWaitForWindowExposed(app.base()));
        // The referral figures, which refuse the user's close, do not refuse
        // the application's.
        QPointer<ReferralDialog> dialog = openReferral(app);

        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(qApp, &quit);
        QVERIFY2(quit.isAccepted(), "no window refused the quit");
        QVERIFY(!app.base()->isVisible());
        QVERIFY(!dialog || !dialog->isVisible());
    }
};

QTEST_MAIN(TestAppRoot)
#include "tst_app_root.moc"
