// The whole client as a new user meets it: the shipped window and start-up
// against the reference service on the compiled-in address, the development
// core, GNOME's proxy settings, and only clicks and key presses to drive it.
#include "app/MyApp.h"
#include "app/StartupSteps.h"
#include "app/shell/Base.h"
#include "app/shell/ShellTray.h"
#include "connection/Connection.h"
#include "connection/core/CoreDeployment.h"
#include "core/AppCore.h"
#include "l10n/S.h"
#include "locale/CurrentLocale.h"
#include "pages/about/About.h"
#include "pages/about/AboutRow.h"
#include "pages/about/UpdateDialog.h"
#include "pages/home/ConnectButton.h"
#include "pages/home/Home.h"
#include "pages/home/LinePickerPanel.h"
#include "pages/home/LineSelectorButton.h"
#include "pages/setting/ChoiceDialog.h"
#include "pages/setting/Setting.h"
#include "prefs/PrefKeys.h"
#include "sidebar/CollapsibleSidebar.h"
#include "support/ApiTestEnvironment.h"
#include "support/ConnectionProbes.h"
#include "support/FakeSystemFacts.h"
#include "support/ServiceWithLineServer.h"
#include "support/TestPreferences.h"
#include "widgets/BusyIndicator.h"
#include "widgets/TrayAvailability.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <signal.h>

using namespace kestro;
using namespace kestro::test;

namespace {

// Host A of the compiled-in build configuration.
const QString kServiceHost = QStringLiteral("127.0.0.1");
// initTestCase() creates this user at the service and the sign-in case types the same values. They
// are put into a JSON text unescaped, so neither may contain a quote or a backslash.
const QString kEmail = QStringLiteral("flow@kestro.test");
const QString kPassword = QStringLiteral("flow-secret-1");

// Signal 0 delivers nothing and only asks whether the process exists. The check for a positive pid
// comes first because kill() takes 0 and negative numbers as process groups. An ended child that
// nobody has collected yet still counts as alive.
bool processAlive(qint64 pid)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

// The widget must not be null, as its rectangle is read to find the centre.
void click(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// What a browser handed `url` would get: the status and the body.
std::pair<int, QByteArray> fetch(const QUrl& url)
{
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url)));
    // The request goes on in the event loop, so a spy made after get() still sees it finish.
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    if (!finished.wait(5000))
        return { 0, {} };
    // A reply without an HTTP status, such as a refused connection, also gives 0, so a comparison
    // with 200 fails as it does after the five-second timeout.
    return { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll() };
}

} // namespace

// The cases share one running client and rely on QTest running them in the order they are
// declared. Signing in brings the lines, picking one brings the connection, and the later cases
// start from that connection. Moving a case, or running a later one alone, takes away the state it
// begins with.
class TestAppFlow : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<ServiceWithLineServer> m_far;
    std::unique_ptr<TestPreferences> m_prefs;
    std::unique_ptr<CurrentLocale> m_locale;
    std::unique_ptr<MyApp> m_app;

    // These shortcuts check nothing and hold only once initTestCase() has started the client. Page
    // 0 has to be the home page, or the cast in home() yields null.
    Base& base() const { return *m_app->mainWindow(); }
    Home& home() const { return *qobject_cast<Home*>(base().page(0)); }
    ConnectButton& connectButton() const { return home().connectButton(); }
    Connection& state() const { return m_app->core().connection(); }

    // Runs the application's event loop, as the shipped client does, and does
    // `action` in it; answers the exit status, or 99 when nothing ended it.
    int runUntilTheApplicationEnds(const std::function<void()>& action)
    {
        QTimer guard;
        guard.setSingleShot(true);
        // The value 99 tells a client that hung for 15 seconds from one that ended normally with
        // 0.
        connect(&guard, &QTimer::timeout, this, [] { QCoreApplication::exit(99); });
        guard.start(15000);
        // The zero timer fires only once exec() is running. Called directly, the action could ask
        // for the exit before there is a loop to leave.
        QTimer::singleShot(0, this, action);
        return QCoreApplication::exec();
    }

    // Searches the top screen alone, so a widget of the same name elsewhere is not found. Gives
    // null when no screen is up or when name and type do not match.
    template <typename T> T* onScreen(const char* name) const
    {
        QWidget* top = base().topScreen();
        return top ? top->findChild<T*>(QLatin1String(name)) : nullptr;
    }

private slots:
    void initTestCase()
    {
        // A skip here skips all the cases, not just this function.
        if (const QString missing = ServiceWithLineServer::missingPrerequisite();
            !missing.isEmpty())
            QSKIP(qPrintable(missing));
        // The client has this address compiled in, so the service cannot move to another port when
        // this one is taken.
        QVERIFY2(portFree(ApiTestEnvironment::kEntry0Port, kServiceHost),
                 "127.0.0.1:5087 is taken (is scripts/run.sh running?)");
        QVERIFY2(portFree(10808) && portFree(10809), "the core's ports 10808/10809 are taken");

        // Has to be up before the client starts, since the start-up already talks to it. A failure
        // to come up is read from errorText().
        m_far = std::make_unique<ServiceWithLineServer>(kServiceHost,
                                                        ApiTestEnvironment::kEntry0Port);
        QVERIFY2(m_far->errorText().isEmpty(), qPrintable(m_far->errorText()));
        m_far->service().dev(
            "POST", QStringLiteral("/dev/user"),
            QStringLiteral(R"({"email": "%1", "password": "%2"})").arg(kEmail, kPassword).toUtf8());

        // A clean installation: no settings, no deployed core from an earlier run.
        m_prefs = std::make_unique<TestPreferences>();
        // Done before the client starts, so the core that runs later can only be one this start-up
        // deployed.
        QDir(CoreDeployment::appSupportDirectory()).removeRecursively();
        // The offscreen platform has no tray; the window behaves as on a
        // desktop that shows one.
        TrayAvailability::overrideForTesting(true);

        // Made before the client and released after it, because MyApp is given a reference to it.
        m_locale = std::make_unique<CurrentLocale>();
        m_app = std::make_unique<MyApp>(*qobject_cast<QApplication*>(QCoreApplication::instance()),
                                        *m_locale);
        m_app->start();
        QVERIFY(QTest::qWaitForWindowExposed(&base()));
        // An exposed window does not mean that start-up is over, so its end is waited for
        // separately.
        QTRY_VERIFY_WITH_TIMEOUT(base().isInitialized(), 15000);
        // The quotes belong to the value: gsettings prints strings in single quotes and numbers,
        // such as the port checked later, without them.
        QCOMPARE(proxyMode(), QStringLiteral("'none'"));
    }

    // Every row of the About page against the compiled-in website and
    // download site, as a Windows and a macOS client would see them.
    void aboutRowsReachTheReferenceService()
    {
        FakeSystemFacts facts;
        SystemFacts::overrideForTesting(nullptr); // the running client keeps this machine's
        QList<QUrl> opened;
        About::Hooks hooks;
        // Records the address and reports success instead of opening a browser; fetch() then plays
        // the browser's part.
        hooks.openUrl = [&opened](const QUrl& url) {
            opened.append(url);
            return true;
        };
        // A page of its own beside the client's, so that the system facts and the hook can be
        // replaced. It shares the main window's screen context, which is why the busy indicator is
        // checked there further down.
        About page(facts, &base().screenContext(), hooks);
        page.resize(base().size());
        page.show();

        click(&page.termsRow());
        click(&page.privacyRow());
        QCOMPARE(opened.size(), 2);
        for (const QUrl& url : opened) {
            const auto [status, body] = fetch(url);
            QCOMPARE(status, 200);
            QVERIFY(body.contains("</html>"));
        }

        // One page serves both rounds, because changing facts.osKind is enough to change what the
        // next check answers.
        for (const OsKind os : { OsKind::Windows, OsKind::MacOS }) {
            facts.osKind = os;
            opened.clear();
            QSignalSpy finished(&page, &About::updateCheckFinished);
            click(&page.updateRow());
            QVERIFY(finished.wait(10000));
            auto* dialog = page.findChild<UpdateDialog*>();
            QVERIFY(dialog);
            QCOMPARE(dialog->title(), S::current().new_version_found() + QStringLiteral(" 1.1.0"));
            // Optional on Windows, mandatory on macOS.
            QCOMPARE(dialog->cancelButton() != nullptr, os == OsKind::Windows);
            // The list was emptied at the start of the round, so the single address in it comes
            // from this click.
            click(dialog->updateButton());
            QCOMPARE(opened.size(), 1);
            QCOMPARE(fetch(opened.first()).first, 200);
            // The old dialog must be gone before the next round, where findChild() could otherwise
            // return it again.
            QTRY_VERIFY(!page.findChild<UpdateDialog*>());
        }
        QTRY_VERIFY(!base().busyIndicator().isVisible());
        // The cases that follow type into the main window.
        page.close();
        // QApplication::focusWidget() is null while no window of the application is active, and
        // the sign-in case compares it.
        base().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&base()));
    }

    void signingInFromTheLineSelector()
    {
        // Nobody is signed in yet, so the selector shows its prompt and a click leads to the
        // sign-in screen instead of the line list.
        QCOMPARE(home().lineSelector().text(), S::current().select_line());
        click(&home().lineSelector());
        QTRY_VERIFY(base().topScreen() && base().topScreen()->objectName() == u"sign_in");

        auto* email = onScreen<QLineEdit>("email");
        auto* password = onScreen<QLineEdit>("password");
        QVERIFY(email && password);
        // The focus has to reach the email field without a click, and may take a moment to do so.
        QTRY_COMPARE(QApplication::focusWidget(), email);
        QTest::keyClicks(email, kEmail);
        QTest::keyClick(email, Qt::Key_Return); // moves on to the password
        QCOMPARE(QApplication::focusWidget(), password);
        QTest::keyClicks(password, kPassword);
        click(onScreen<QPushButton>("sign_in_button"));

        // The sign-in screen closes by itself once the service has accepted the user. Ten seconds
        // leave room for the round trip.
        QTRY_COMPARE_WITH_TIMEOUT(base().pushedCount(), 0, 10000);
        // Signing in loads the lines for the home screen.
        QTRY_VERIFY_WITH_TIMEOUT(state().lines().model().rowCount() > 0, 10000);
        // The reload's scope ends once the answer is stored, a moment after
        // the rows show (longer under the sanitizers).
        QTRY_VERIFY(!base().busyIndicator().isVisible());
    }

    void pickingALineConnects()
    {
        click(&home().lineSelector());
        LinePickerPanel& picker = home().picker();
        QVERIFY(picker.isOpen());
        // Waits until the sheet has slid in fully, its right edge at the window's; a click on a
        // moving list could miss its row.
        QTRY_COMPARE(picker.sheetLeft(), home().width() - LinePickerPanel::kWidth);

        auto* list = picker.findChild<QAbstractItemView*>(QStringLiteral("lineList"));
        QVERIFY(list);
        const QModelIndex first = list->model()->index(0, 0);
        const QString name = first.data(Qt::DisplayRole).toString();
        // An item view takes its mouse events on the viewport, and visualRect() answers in the
        // viewport's coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(first).center());

        QTRY_VERIFY(!picker.isVisible());
        QCOMPARE(home().lineSelector().text(), name);
        QTRY_COMPARE_WITH_TIMEOUT(connectButton().state(), ConnectionState::Connected, 15000);
        QCOMPARE(connectButton().text(), S::current().Connected());
        QCOMPARE(connectButton().accessibleName(), S::current().Connected());
        // Read without waiting: by the time the button says Connected, the system proxy must be
        // set.
        QCOMPARE(proxyMode(), QStringLiteral("'manual'"));
        QCOMPARE(gsetting(QStringLiteral("org.gnome.system.proxy.http"), QStringLiteral("port")),
                 QStringLiteral("10809"));
    }

    void theConnectButtonDisconnectsAndConnects()
    {
        // Kept from before the click, since the launcher no longer has to name this process
        // afterwards.
        const qint64 core = state().launcher().corePid();
        QVERIFY(processAlive(core));
        click(&connectButton());
        QTRY_COMPARE_WITH_TIMEOUT(connectButton().state(), ConnectionState::Disconnected, 10000);
        QCOMPARE(connectButton().text(), S::current().Disconnected());
        // The proxy must already be off when the button says Disconnected, while the process
        // itself may take a little longer to end.
        QCOMPARE(proxyMode(), QStringLiteral("'none'"));
        QTRY_VERIFY(!processAlive(core));

        click(&connectButton());
        QTRY_COMPARE_WITH_TIMEOUT(connectButton().state(), ConnectionState::Connected, 15000);
        QCOMPARE(proxyMode(), QStringLiteral("'manual'"));
    }

    void choosingAnotherLineReconnectsThroughIt()
    {
        const qint64 before = state().launcher().corePid();
        click(&home().lineSelector());
        LinePickerPanel& picker = home().picker();
        QTRY_COMPARE(picker.sheetLeft(), home().width() - LinePickerPanel::kWidth);
        auto* list = picker.findChild<QAbstractItemView*>(QStringLiteral("lineList"));
        // Needs a second line from the service. Row 0 is the one already in use from the earlier
        // case.
        const QModelIndex second = list->model()->index(1, 0);
        const QString name = second.data(Qt::DisplayRole).toString();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(second).center());

        QCOMPARE(home().lineSelector().text(), name);
        // Both conditions are needed. Right after the click the button may still say Connected for
        // the old core, and a new pid alone may belong to a core that is still starting.
        QTRY_VERIFY_WITH_TIMEOUT(state().launcher().corePid() != before
                                     && connectButton().state() == ConnectionState::Connected,
                                 15000);
        QTRY_VERIFY(!processAlive(before));
        QCOMPARE(proxyMode(), QStringLiteral("'manual'"));
    }

    void settingsLeaveTheRunningConnectionAlone()
    {
        base().sidebar().pressItem(4);
        auto* settings = qobject_cast<Setting*>(base().pages().currentWidget());
        QVERIFY(settings);
        // Picks one option in the dialog of one row and waits until the choice is stored. It
        // answers false on a timeout so that the caller's QVERIFY can end the test, which a check
        // inside the lambda could not do. Both names must exist, as click() needs a widget.
        const auto choose = [settings](const char* row, const char* option) {
            click(settings->findChild<QWidget*>(QLatin1String(row)));
            if (!QTest::qWaitFor([settings] { return settings->openDialog() != nullptr; }))
                return false;
            QSignalSpy stored(settings, &Setting::choiceStored);
            click(settings->openDialog()->findChild<QWidget*>(QLatin1String(option)));
            return stored.wait(5000);
        };
        const qint64 core = state().launcher().corePid();

        // Takes effect at the next connect, not now.
        QVERIFY(choose("interface_mode", "option_1")); // adapter tun
        // The stored number is not the option's position: "option_1" is stored as 0.
        QCOMPARE(m_prefs->store().getInt(PrefKeys::pref_setting_interface_mode), 0);
        // Korean: every text at once, the tray menu included.
        QVERIFY(choose("language", "option_3"));
        QCOMPARE(base().windowTitle(), S::current().app_name());
        QCOMPARE(base().tray().openAction()->text(), QStringLiteral("메인 패널 열기"));
        QCOMPARE(connectButton().text(), S::current().Connected());

        // Gives an unwanted reconnect time to begin; checked at once, the old core would still be
        // there even if one followed.
        QTest::qWait(200);
        QCOMPARE(state().launcher().corePid(), core);
        QCOMPARE(connectButton().state(), ConnectionState::Connected);
        QCOMPARE(proxyMode(), QStringLiteral("'manual'"));

        // The stored mode counts at the next connect, and the tray's Exit case connects again and
        // expects the system proxy, so it is put back here.
        QVERIFY(choose("interface_mode", "option_0")); // system proxy again
        QVERIFY(choose("language", "option_0"));
        QCOMPARE(base().tray().openAction()->text(), QStringLiteral("Open the main panel"));
        base().sidebar().pressItem(0);
    }

    void closingHidesToTheTrayAndTheTrayBringsItBack()
    {
        // Leaves the home page first, so that coming back to page 4 differs from merely showing
        // the start page.
        base().sidebar().pressItem(4);
        QSignalSpy handled(&base(), &Base::closeRequestHandled);
        base().close();
        QTRY_COMPARE(handled.size(), 1);
        QCOMPARE(handled.first().first().value<Base::CloseOutcome>(),
                 Base::CloseOutcome::HiddenToTray);
        QVERIFY(!base().isVisible());
        // Hidden, the connection goes on.
        QCOMPARE(connectButton().state(), ConnectionState::Connected);

        // Triggers the menu action itself, as the offscreen platform has no tray icon to click.
        base().tray().openAction()->trigger();
        QTRY_VERIFY(base().isVisible());
        QCOMPARE(base().pages().currentIndex(), 4); // on the page it was on
        base().sidebar().pressItem(0);
    }

    // Runs before the tray's Exit: the application announces its end only once.
    void closingWithoutATrayEndsCoreAndProxy()
    {
        // A desktop that shows no tray icons: the window cannot hide, so
        // closing it ends the client, and the connection with it.
        TrayAvailability::overrideForTesting(false);
        // Read while the core still runs, to ask about the same process after the client has
        // ended.
        const qint64 core = state().launcher().corePid();
        QVERIFY(processAlive(core));
        QCOMPARE(proxyMode(), QStringLiteral("'manual'"));

        const int status = runUntilTheApplicationEnds([this] { base().close(); });
        // Put back before the checks, because a failing one returns at once and would leave the
        // next case without a tray.
        TrayAvailability::overrideForTesting(true);

        QCOMPARE(status, 0);
        QVERIFY(!base().isVisible());
        // Already done when the event loop hands back: nothing runs after it.
        QVERIFY(!processAlive(core));
        QCOMPARE(proxyMode(), QStringLiteral("'none'"));
    }

    void exitFromTheTrayEndsCoreAndProxy()
    {
        // The case before ended the event loop but not the MyApp object, so its window can be
        // shown again and a new connection made.
        base().showMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&base()));
        click(&connectButton());
        QTRY_COMPARE_WITH_TIMEOUT(connectButton().state(), ConnectionState::Connected, 15000);
        const qint64 core = state().launcher().corePid();
        QVERIFY(processAlive(core));
        QCOMPARE(proxyMode(), QStringLiteral("'manual'"));

        const int status
            = runUntilTheApplicationEnds([this] { base().tray().exitAction()->trigger(); });

        QCOMPARE(status, 0);
        QCOMPARE(proxyMode(), QStringLiteral("'none'"));
        // Polled, unlike in the case before: here the core may outlast the event loop by a moment.
        QTRY_VERIFY(!processAlive(core));
    }

    void cleanupTestCase()
    {
        // The client goes first, while the locale, the service and the preferences it uses still
        // exist. After a skip the pointers are null and each reset does nothing.
        m_app.reset();
        m_locale.reset();
        TrayAvailability::overrideForTesting(std::nullopt);
        m_far.reset();
        m_prefs.reset();
    }
};

// Creates a QApplication, which initTestCase() needs: with a plain QCoreApplication its cast would
// give null.
QTEST_MAIN(TestAppFlow)
#include "tst_app_flow.moc"
