#include "app/Routes.h"
#include "app/ShellPages.h"
#include "app/shell/Base.h"
#include "app/shell/CloseDecision.h"
#include "app/shell/ShellSidebarConfig.h"
#include "app/shell/ShellTray.h"
#include "app/shell/WindowSight.h"
#include "connection/Connection.h"
#include "core/AppCore.h"
#include "l10n/S.h"
#include "locale/LanguageList.h"
#include "pages/account/Account.h"
#include "prefs/PrefKeys.h"
#include "session/Utils.h"
#include "sidebar/CollapsibleContainer.h"
#include "sidebar/CollapsibleItemWidget.h"
#include "sidebar/CollapsibleSidebar.h"
#include "support/FakeSystemFacts.h"
#include "support/TestPreferences.h"
#include "widgets/BusyIndicator.h"
#include "widgets/MessageBar.h"
#include "widgets/TrayAvailability.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace kestro;
using namespace kestro::test;

Q_DECLARE_METATYPE(kestro::OsKind)

namespace {

struct Shell
{
    explicit Shell(bool signedIn = false, std::optional<bool> tray = false,
                   OsKind os = OsKind::Linux)
    {
        facts.osKind = os;
        TrayAvailability::overrideForTesting(tray);
        if (signedIn) {
            QCoro::waitFor(
                prefs.store().setString(PrefKeys::pref_api_user_token, QStringLiteral("t")));
            QCoro::waitFor(prefs.store().setString(PrefKeys::pref_api_user_email,
                                                   QStringLiteral("user@example.com")));
        }
        base = std::make_unique<Base>(core, StartupSteps {});
        base->show();
    }
    ~Shell() { TrayAvailability::overrideForTesting(std::nullopt); }

    QStringList sidebarLabels() const
    {
        QStringList labels;
        for (int i = 0; i < static_cast<int>(shellPages().size()); ++i)
            labels << base->sidebar().itemWidget(i)->label();
        return labels;
    }

    TestPreferences prefs;
    FakeSystemFacts facts;
    AppCore core { AppCore::Seams { &facts, {}, {}, {} } };
    std::unique_ptr<Base> base;
};

int stackIndex(const QWidget* child)
{
    return static_cast<int>(child->parentWidget()->children().indexOf(child));
}

// Whether everything the window has queued so far has run: what a frame or a
// close request starts goes through the event queue in order, so a marker
// queued behind it runs after it.
bool queuedWorkDone(QObject* context)
{
    bool done = false;
    QMetaObject::invokeMethod(
        context, [&done] { done = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&done] { return done; });
}

// The same for what a close request waits for: a second answer would come
// from a request queued before this one, through the same sign-in check.
bool closeRequestsSettled(QObject* context)
{
    bool done = false;
    QMetaObject::invokeMethod(
        context,
        [context, &done] {
            QCoro::connect(Utils::islogin(), context, [&done](bool) { done = true; });
        },
        Qt::QueuedConnection);
    return QTest::qWaitFor([&done] { return done; });
}

} // namespace

class TestBase : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { S::load(LanguageList::localeAt(0)); }

    // The sidebar lists the page table in its order, and each entry shows the
    // page its line builds.
    void sidebarEntriesSwitchTheirPages()
    {
        Shell shell;
        Base& base = *shell.base;
        const QList<ShellPage>& table = shellPages();
        const int count = static_cast<int>(table.size());
        QStringList titles;
        for (const ShellPage& page : table)
            titles << page.title();
        QCOMPARE(base.pages().count(), count);
        QCOMPARE(shell.sidebarLabels(), titles);
        QCOMPARE(base.sidebar().selectedIndex(), 0);
        QCOMPARE(base.pages().currentIndex(), 0);
        // The window is built with the page on show; each other page when it
        // is first shown, however many frames go by before that.
        QVERIFY(QTest::qWaitForWindowExposed(&base));
        for (int frame = 0; frame < 3; ++frame) {
            base.repaint();
            QVERIFY(queuedWorkDone(&base));
        }
        for (int i = 0; i < count; ++i)
            QCOMPARE(base.isPageBuilt(i), i == 0);
        const int later = count - 1;
        base.sidebar().pressItem(later);
        QWidget* shown = base.pages().currentWidget();
        QVERIFY(base.isPageBuilt(later));
        QCOMPARE(base.page(later), shown);
        QCOMPARE(base.pages().count(), count);
        base.sidebar().pressItem(0);
        base.sidebar().pressItem(later);
        QCOMPARE(base.pages().currentWidget(), shown);
        QCOMPARE(base.pages().currentIndex(), later);
        base.sidebar().pressItem(0);
        for (int frame = 0; frame < 3; ++frame) {
            base.repaint();
            QVERIFY(queuedWorkDone(&base));
        }
        for (int i = 0; i < count; ++i)
            QCOMPARE(base.isPageBuilt(i), i == 0 || i == later);
        QCOMPARE(base.page(later), shown);
        QCOMPARE(base.pages().count(), count);
        QCOMPARE(base.pages().currentIndex(), 0);

        for (int i = 0; i < count; ++i) {
            QVERIFY(!base.sidebar().items().at(i).icon.isNull());
            // Pages were built inside the window, so they can reach the shell.
            QCOMPARE(AppShell::of(base.page(i)), static_cast<AppShell*>(&base));
            // Pressing the entry shows the very page its line builds.
            base.sidebar().pressItem(i);
            QCOMPARE(base.pages().currentIndex(), i); // at once, no transition
            QCOMPARE(base.selectedPage(), i);
            std::unique_ptr<QWidget> own(table.at(i).build(shell.core, nullptr));
            QCOMPARE(base.pages().currentWidget()->metaObject()->className(),
                     own->metaObject()->className());
        }

        // The entry already selected changes nothing.
        base.sidebar().pressItem(later);
        base.sidebar().pressItem(later);
        QCOMPARE(base.pages().currentIndex(), later);
        base.sidebar().pressItem(0);
        QCOMPARE(base.pages().currentIndex(), 0);
    }

    void windowAndPanelGeometry()
    {
        Shell shell;
        QVERIFY(QTest::qWaitForWindowExposed(shell.base.get()));
        const Base& base = *shell.base;
        QCOMPARE(base.windowTitle(), S::current().app_name());
        QCOMPARE(base.sidebar().panel()->width(), 80);
        QCOMPARE(base.sidebar().panel()->height(), base.height() - 8);
        QCOMPARE(base.pages().geometry().left(), 88);
        QCOMPARE(base.pages().width(), base.width() - 88);
    }

    void shellCurveSettlesWithoutOvershoot()
    {
        const QEasingCurve curve = shellSidebarConfig().curve;
        QVERIFY2(curve.valueForProgress(0.2) > 0.6, "starts fast");
        qreal previous = 0;
        for (int i = 0; i <= 100; ++i) {
            const qreal value = curve.valueForProgress(i / 100.0);
            QVERIFY(value >= previous - 1e-9 && value <= 1.0 + 1e-9);
            previous = value;
        }
        QCOMPARE(curve.valueForProgress(1.0), 1.0);
    }

    void closeRequest_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("trayAvailable");
        QTest::addColumn<OsKind>("os");
        QTest::addColumn<Base::CloseOutcome>("outcome");
        QTest::addColumn<bool>("processEnds");
        const auto hidden = Base::CloseOutcome::HiddenToTray;
        const auto closed = Base::CloseOutcome::Closed;
        QTest::newRow("signed in, tray") << true << true << OsKind::Linux << hidden << false;
        QTest::newRow("signed out, tray") << false << true << OsKind::Linux << closed << true;
        QTest::newRow("signed in, no tray") << true << false << OsKind::Linux << closed << true;
        QTest::newRow("signed out, no tray") << false << false << OsKind::Linux << closed << true;
        QTest::newRow("Windows, signed out") << false << true << OsKind::Windows << closed << true;
        // The macOS host keeps the process running without windows.
        QTest::newRow("macOS, signed out") << false << true << OsKind::MacOS << closed << false;
        QTest::newRow("macOS, signed in") << true << true << OsKind::MacOS << hidden << false;
    }
    void closeRequest()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, trayAvailable);
        QFETCH(OsKind, os);
        QFETCH(Base::CloseOutcome, outcome);
        QFETCH(bool, processEnds);
        Shell shell(signedIn, trayAvailable, os);
        Base& base = *shell.base;
        QVERIFY(QTest::qWaitForWindowExposed(&base));
        QSignalSpy handled(&base, &Base::closeRequestHandled);

        QVERIFY2(!base.close(), "refused until the sign-in state is known");
        QVERIFY(!base.close()); // a second request while the first waits
        QTRY_COMPARE(handled.count(), 1);
        QCOMPARE(handled.at(0).at(0).value<Base::CloseOutcome>(), outcome);
        QVERIFY(!base.isVisible());
        QVERIFY(closeRequestsSettled(&base));
        QCOMPARE(handled.count(), 1);
        QCOMPARE(QGuiApplication::quitOnLastWindowClosed(), processEnds);
    }

    // What the application does once no window is left, before any close
    // request has been decided: only macOS keeps the process.
    void lastWindowRuleAtStart_data()
    {
        QTest::addColumn<OsKind>("os");
        QTest::addColumn<bool>("processEnds");
        QTest::newRow("Linux") << OsKind::Linux << true;
        QTest::newRow("Windows") << OsKind::Windows << true;
        QTest::newRow("macOS") << OsKind::MacOS << false;
    }
    void lastWindowRuleAtStart()
    {
        QFETCH(OsKind, os);
        QFETCH(bool, processEnds);
        QCOMPARE(quitsWhenLastWindowCloses(os), processEnds);
    }

    // A close that is part of the application's end (log-out, Cmd+Q, a quit
    // from the system) is agreed to at once: refusing it would cancel the quit.
    void closeDuringTheApplicationsEndClosesAtOnce_data()
    {
        QTest::addColumn<OsKind>("os");
        QTest::newRow("Linux") << OsKind::Linux;
        QTest::newRow("macOS") << OsKind::MacOS;
        QTest::newRow("Windows") << OsKind::Windows;
    }
    void closeDuringTheApplicationsEndClosesAtOnce()
    {
        QFETCH(OsKind, os);
        Shell shell(true, true, os); // signed in, with a tray: a user's close would hide
        Base& base = *shell.base;
        QVERIFY(QTest::qWaitForWindowExposed(&base));
        QSignalSpy handled(&base, &Base::closeRequestHandled);
        base.prepareForApplicationEnd();
        QVERIFY(base.close());
        QVERIFY(!base.isVisible());
        QVERIFY(closeRequestsSettled(&base));
        QCOMPARE(handled.count(), 0); // no hiding to the tray afterwards
    }

    // The desktop is told only while the user does not see the window. Each
    // row is what a window system reports in one situation.
    void inFrontOnlyWithTheFocus_data()
    {
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("minimized");
        QTest::addColumn<bool>("exposed");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("inFront");
        QTest::newRow("in front, with the focus") << true << false << true << true << true;
        QTest::newRow("hidden to the tray") << false << false << false << false << false;
        QTest::newRow("minimised on X11") << true << true << false << false << false;
        // Wayland tells Qt nothing of a minimised window: it stays exposed.
        QTest::newRow("minimised on Wayland") << true << false << true << false << false;
        QTest::newRow("under another program's window") << true << false << true << false << false;
        QTest::newRow("not yet on a screen") << true << false << false << true << false;
        QTest::newRow("minimised while it had the focus") << true << true << true << true << false;
    }
    void inFrontOnlyWithTheFocus()
    {
        QFETCH(bool, visible);
        QFETCH(bool, minimized);
        QFETCH(bool, exposed);
        QFETCH(bool, focused);
        QFETCH(bool, inFront);
        QCOMPARE(isInFront(WindowSight { visible, minimized, exposed, focused }), inFront);
    }

    // What the window system says of the real window: in front while it or a
    // dialog over it has the focus, out of sight under another window or
    // hidden.
    void sightOfTheWindow()
    {
        Shell shell;
        Base& base = *shell.base;
        QVERIFY(QTest::qWaitForWindowExposed(&base));
        base.activateWindow();
        QTRY_VERIFY(isInFront(sightOf(base)));

        QDialog dialog(&base);
        dialog.show();
        dialog.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &dialog);
        QVERIFY(isInFront(sightOf(base)));
        dialog.hide();

        QWidget other; // stands for another program's window over it
        other.show();
        other.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &other);
        const WindowSight buried = sightOf(base);
        QVERIFY(buried.visible && !buried.minimized && buried.exposed);
        QVERIFY(!isInFront(buried));

        base.activateWindow();
        QTRY_VERIFY(isInFront(sightOf(base)));
        base.hide();
        QVERIFY(!isInFront(sightOf(base)));
    }

    void theTrayBringsAHiddenWindowBackOnItsPage()
    {
        Shell shell(true, true);
        Base& base = *shell.base;
        base.sidebar().pressItem(4);
        QSignalSpy handled(&base, &Base::closeRequestHandled);
        base.close();
        QTRY_COMPARE(handled.count(), 1);
        QVERIFY(base.isHidden());

        base.tray().openAction()->trigger();
        QVERIFY(base.isVisible());
        QCOMPARE(base.pages().currentIndex(), 4);
        QCOMPARE(base.sidebar().selectedIndex(), 4);
    }

    void languageChangeRetextsAndKeepsTheSelection()
    {
        Shell shell;
        Base& base = *shell.base;
        base.sidebar().pressItem(2);
        const QStringList english = shell.sidebarLabels();
        const QString englishOpen = base.tray().openAction()->text();

        S::load(LanguageList::localeAt(1)); // Simplified Chinese
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(&base, &change);

        const S& s = S::current();
        QCOMPARE(base.windowTitle(), s.app_name());
        const QStringList labels = shell.sidebarLabels();
        QCOMPARE(labels.at(0), s.Home());
        QCOMPARE(labels.at(2), s.Renewal());
        QVERIFY(labels.at(0) != english.at(0));
        QCOMPARE(labels.at(5), S::lookup(QStringLiteral("About"), QStringLiteral("About")));
        QCOMPARE(base.sidebar().itemWidget(0)->accessibleName(), labels.at(0));
        QCOMPARE(base.tray().openAction()->text(), s.Open_the_main_panel());
        QVERIFY(base.tray().openAction()->text() != englishOpen);
        QCOMPARE(base.tray().exitAction()->text(), s.exit());
        const ConnectionStatus& status = shell.core.connection().status();
        QCOMPARE(base.tray().icon().toolTip(), status.toolTip());
        QVERIFY(status.toolTip().startsWith(s.app_name()));
        QVERIFY(status.toolTip().contains(s.Disconnected()));
        QCOMPARE(base.tray().connectAction()->text(), status.actionText());

        QCOMPARE(base.sidebar().selectedIndex(), 2);
        QVERIFY(base.sidebar().itemWidget(2)->isSelected());
        QCOMPARE(base.pages().currentIndex(), 2);

        S::load(LanguageList::localeAt(0));
    }

    void pushedScreenCoversTheWindowUnderTheOverlays()
    {
        Shell shell;
        Base& base = *shell.base;
        QVERIFY(QTest::qWaitForWindowExposed(&base));

        base.push(QStringLiteral("/nowhere"));
        QCOMPARE(base.pushedCount(), 0);

        base.push(RoutePaths::signIn);
        QCOMPARE(base.pushedCount(), 1);
        QPointer<QWidget> screen = base.topScreen();
        QVERIFY(screen);
        QVERIFY(screen->isVisible());
        QCOMPARE(screen->geometry(), base.rect());
        QCOMPARE(AppShell::of(screen), static_cast<AppShell*>(&base));
        QVERIFY(stackIndex(&base.busyIndicator()) > stackIndex(screen));
        QVERIFY(stackIndex(&base.messageBar()) > stackIndex(screen));
        QVERIFY(stackIndex(screen) > stackIndex(&base.sidebar()));

        base.resize(base.width() + 100, base.height() + 50);
        QCOMPARE(screen->geometry(), base.rect());
        // A pushed screen has no navigation panel: messages use the whole width.
        base.messageBar().showMessage(QStringLiteral("over a screen"));
        QVERIFY(qAbs(base.messageBar().barGeometry().center().x() - base.width() / 2) <= 1);

        AppShell::of(screen)->closeScreen(screen); // as the screen itself would
        QCOMPARE(base.pushedCount(), 0);
        QVERIFY(!screen->isVisible());
        QTRY_VERIFY(!screen);
        // Over the pages they keep clear of the panel.
        QVERIFY(base.messageBar().barGeometry().left() >= 88);
        QVERIFY(qAbs(base.messageBar().barGeometry().center().x() - (88 + (base.width() - 88) / 2))
                <= 1);
        base.closeScreen(screen); // nothing left to close
        QCOMPARE(base.pushedCount(), 0);
    }

    // A screen reader walks the widget tree, not the picture: what a pushed
    // screen covers is hidden, not only painted over, and the focus goes back
    // to where it was when the screen closes.
    void pushedScreenHidesWhatItCoversAndGivesFocusBack()
    {
        Shell shell;
        Base& base = *shell.base;
        QVERIFY(QTest::qWaitForWindowExposed(&base));
        base.sidebar().pressItem(1);
        auto* account = qobject_cast<Account*>(base.page(1));
        QVERIFY(account);
        QToolButton* signIn = &account->signInButton();
        signIn->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), signIn);
        const auto shown = [](QWidget* widget) {
            return !QAccessible::queryAccessibleInterface(widget)->state().invisible;
        };
        QVERIFY(shown(signIn) && shown(&account->supportButton()));

        account->openSignIn(); // as its button does
        QCOMPARE(base.pushedCount(), 1);
        QPointer<QWidget> signInScreen = base.topScreen();
        QVERIFY(!shown(signIn) && !shown(&account->supportButton()));
        QVERIFY(!shown(base.sidebar().itemWidget(0)));
        QVERIFY(shown(signInScreen));
        QVERIFY(shown(&base.messageBar()) || base.messageBar().isHidden());

        signInScreen->findChild<QPushButton*>(QStringLiteral("sign_up_button"))->click();
        QCOMPARE(base.pushedCount(), 2);
        QVERIFY(!shown(signInScreen)); // covered in turn
        base.closeScreen(base.topScreen());
        QVERIFY(shown(signInScreen));
        QVERIFY(!shown(signIn));

        base.closeScreen(signInScreen);
        QVERIFY(shown(signIn) && shown(base.sidebar().itemWidget(0)));
        QCOMPARE(base.pages().currentWidget(), account);
        QTRY_COMPARE(QApplication::focusWidget(), signIn);
    }

    // The entries are painted; without an action of their own a screen
    // reader could only move the focus to them, never change the page.
    void sidebarEntriesPressThroughAccessibility()
    {
        Shell shell;
        Base& base = *shell.base;
        QVERIFY(QTest::qWaitForWindowExposed(&base));
        const QString press = QAccessibleActionInterface::pressAction();
        for (int index : { 3, 1, 5, 0 }) {
            QAccessibleInterface* entry
                = QAccessible::queryAccessibleInterface(base.sidebar().itemWidget(index));
            QCOMPARE(entry->role(), QAccessible::PageTab);
            QCOMPARE(entry->text(QAccessible::Name), shell.sidebarLabels().at(index));
            QVERIFY(entry->actionInterface());
            QVERIFY(entry->actionInterface()->actionNames().contains(press));
            QVERIFY(!entry->state().selected);
            entry->actionInterface()->doAction(press);
            QTRY_COMPARE(base.pages().currentIndex(), index);
            QCOMPARE(base.selectedPage(), index);
            QVERIFY(entry->state().selected);
        }
    }

    void screensOpenedFromScreensCloseInOrder()
    {
        Shell shell;
        Base& base = *shell.base;
        QVERIFY(QTest::qWaitForWindowExposed(&base));
        QStringList closed;
        base.push(RoutePaths::signIn, [&closed] { closed << QStringLiteral("sign in"); });
        QPointer<QWidget> signIn = base.topScreen();
        auto* email = signIn->findChild<QLineEdit*>(QStringLiteral("email"));
        QTRY_COMPARE(QApplication::focusWidget(), email);

        // A screen opened from a screen leads back to it.
        signIn->findChild<QPushButton*>(QStringLiteral("sign_up_button"))->click();
        QCOMPARE(base.pushedCount(), 2);
        QWidget* signUp = base.topScreen();
        auto* back = signUp->findChild<QToolButton*>(QStringLiteral("back"));
        QVERIFY(back);
        QCOMPARE(signUp->findChild<QLabel*>(QStringLiteral("title"))->text(),
                 S::current().Sign_up());
        QCOMPARE(back->accessibleName(), S::current().Back());
        back->click();
        QCOMPARE(base.pushedCount(), 1);
        QCOMPARE(base.topScreen(), signIn.data());
        QTRY_COMPARE(QApplication::focusWidget(), email); // where the user left off

        // Closing a screen closes what was opened over it, topmost first.
        base.push(RoutePaths::resetPassword, [&closed] { closed << QStringLiteral("reset"); });
        QPointer<QWidget> reset = base.topScreen();
        base.closeScreen(signIn);
        QCOMPARE(base.pushedCount(), 0);
        QCOMPARE(closed, QStringList({ QStringLiteral("reset"), QStringLiteral("sign in") }));
        QTRY_VERIFY(!signIn && !reset);
    }
};

QTEST_MAIN(TestBase)
#include "tst_base.moc"
