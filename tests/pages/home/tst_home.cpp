/*
 * Tests the home screen as a user meets it, over a HomeRig whose line service and system proxy are
 * fakes. A test builds the rig and then a Screen on it, brings the connection to a starting state,
 * and clicks or types into the real widgets. Effects are read from the controller, the fakes'
 * recorded calls, the messages in the rig's context and the widgets themselves. A connect request
 * stays open until the test answers it by its index, which lets the states in between be held and
 * examined.
 */
#include "HomeRig.h"

#include "l10n/S.h"
#include "pages/home/ConnectButton.h"
#include "pages/home/Home.h"
#include "pages/home/LinePickerPanel.h"
#include "pages/home/LineSelectorButton.h"
#include "pages/home/ManualProxyBanner.h"
#include "prefs/Settings.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace kestro;
using namespace kestro::test;

// Needed for the data column and for reading the state out of a recorded stateChanged signal.
Q_DECLARE_METATYPE(kestro::ConnectionState)

namespace {

// A shown home screen over a rig; records sign-in requests and answers the
// network check with whatever the test sets.
struct Screen
{
    // The screen works on the rig's state and context, so the rig has to be declared first and
    // outlive it. The hooks keep a pointer to this object, so a Screen must not be copied or
    // moved.
    explicit Screen(HomeRig& rig)
        : home(rig.state, &rig.context, hooks())
    {
        home.resize(900, 640);
        home.show();
    }

    HomeActions::Hooks hooks()
    {
        HomeActions::Hooks h;
        h.openSignIn = [this] { ++signInOpened; };
        // The answer is read when the check runs, not when the hook is made, so a test may set
        // networkAnswer after building the screen.
        h.testConnection = [this]() -> QCoro::Task<int> { co_return networkAnswer; };
        return h;
    }

    // Clicks the middle because the button's corners do not react.
    void tapConnect()
    {
        ConnectButton& button = home.connectButton();
        QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
    }

    // The counter and the answer stand above home on purpose: members are initialised in
    // declaration order, and home's constructor is handed hooks that refer to them.
    int signInOpened = 0;
    int networkAnswer = -1;
    Home home;
};

// Takes a fresh, disconnected rig to the target state; it expects to find no earlier connect
// request. The QTRY checks in here return from this function only, so after a failure the calling
// test runs on, and a test that depends on the state should check it itself.
void reachState(HomeRig& rig, ConnectionState target)
{
    ConnectionController& connection = rig.state.controller();
    if (target == ConnectionState::Disconnected)
        return;
    // Reached by a stop straight from the disconnected state, without connecting first.
    if (target == ConnectionState::Disconnecting) {
        // A proxy that cannot be switched off holds the stop in this state.
        rig.proxy.commandsSucceed = false;
        // Returns although the stop has not completed, which leaves the controller in the wanted
        // state.
        QCoro::waitFor(connection.stopVPN());
        return;
    }
    // Choosing a line connects through it; the request stays unanswered.
    QCoro::waitFor(rig.state.lines().selectLine(QStringLiteral("l1"), QStringLiteral("Tokyo")));
    // Waits for the one request this connect sends, so that index 0 below refers to it. For the
    // connecting state the work ends here.
    QTRY_COMPARE(rig.service->requests.size(), 1);
    if (target == ConnectionState::Connected) {
        rig.service->answer(0, FakeLineService::connected(QStringLiteral("cfg")));
        QTRY_COMPARE(connection.state(), ConnectionState::Connected);
    }
}

} // namespace

class TestHome : public QObject
{
    Q_OBJECT
private:
    // Shared by all tests of the class and reset before each one, so a sign-in, a chosen line or a
    // notice already shown does not leak into the next test.
    TestPreferences m_prefs;

private slots:
    void init() { m_prefs.reset(); }

    // The expected state is stored as an int rather than the enum, to leave room for -1.
    void connectTapDependsOnState_data()
    {
        QTest::addColumn<ConnectionState>("state");
        QTest::addColumn<int>("firstNewState"); // -1: the tap changes nothing
        QTest::newRow("disconnected starts")
            << ConnectionState::Disconnected << int(ConnectionState::Connecting);
        QTest::newRow("connecting ignores") << ConnectionState::Connecting << -1;
        QTest::newRow("connected stops")
            << ConnectionState::Connected << int(ConnectionState::Disconnecting);
        QTest::newRow("disconnecting ignores") << ConnectionState::Disconnecting << -1;
    }
    void connectTapDependsOnState()
    {
        QFETCH(ConnectionState, state);
        QFETCH(int, firstNewState);
        HomeRig rig(m_prefs);
        Screen screen(rig);
        reachState(rig, state);
        // Stops the test here if reachState() failed, since that function cannot end it.
        QCOMPARE(rig.state.controller().state(), state);
        // These snapshots and the signal spy come after reachState(), because getting to a state
        // already sends requests and changes states. Only what the tap adds is judged.
        const qsizetype requestsBefore = rig.service->requests.size();
        const QStringList proxyCallsBefore = rig.proxy.calls;
        QSignalSpy changes(&rig.state.controller(), &ConnectionController::stateChanged);

        screen.tapConnect();
        // A tap acts within itself (the state changes as it is made); what it
        // may have posted is run, not slept for.
        QCoreApplication::processEvents();

        // An ignored tap must leave no trace: no signal, no request and no proxy call.
        if (firstNewState < 0) {
            QCOMPARE(changes.size(), 0);
            QCOMPARE(rig.state.controller().state(), state);
            QCOMPARE(rig.service->requests.size(), requestsBefore);
            QCOMPARE(rig.proxy.calls, proxyCallsBefore);
        } else {
            QVERIFY(!changes.isEmpty());
            // Only the first change counts, as the connection may move on at once. In the
            // disconnected row no line is chosen, so the state becomes connecting first and may
            // then fall back, as connectWithoutLineAsksForOne() expects.
            QCOMPARE(int(changes.first().first().value<ConnectionState>()), firstNewState);
        }
    }

    void connectWithoutLineAsksForOne()
    {
        HomeRig rig(m_prefs);
        Screen screen(rig);
        QCOMPARE(screen.home.lineSelector().text(), S::current().select_line());
        screen.tapConnect();
        // The message comes in place of a connection: the state ends as disconnected and the
        // service is not asked.
        QTRY_COMPARE(rig.context.messages, QStringList { S::current().please_select_a_line() });
        QCOMPARE(rig.state.controller().state(), ConnectionState::Disconnected);
        QVERIFY(rig.service->requests.isEmpty());
    }

    // The button's text, colour and glow follow the controller through a
    // whole connect and a stop that cannot finish.
    void buttonFollowsConnection()
    {
        HomeRig rig(m_prefs);
        Screen screen(rig);
        ConnectButton& button = screen.home.connectButton();
        QCOMPARE(button.text(), S::current().Disconnected());
        QVERIFY(!button.isGlowRunning());

        reachState(rig, ConnectionState::Connecting);
        QCOMPARE(button.text(), S::current().Connecting());
        QVERIFY(button.isGlowRunning());

        // Answers the request that reachState() left open.
        rig.service->answer(0, FakeLineService::connected(QStringLiteral("cfg")));
        QTRY_COMPARE(button.state(), ConnectionState::Connected);
        QCOMPARE(button.text(), S::current().Connected());
        QVERIFY(!button.isGlowRunning());
        // Retried because the colour arrives gradually, while the text and glow above must already
        // be right.
        QTRY_COMPARE(button.colour(), QColor(0x25, 0x70, 0xFC));

        // A proxy that refuses to switch off keeps the stop from finishing, so the disconnecting
        // look stays put and can be checked without a race.
        rig.proxy.commandsSucceed = false;
        QCoro::waitFor(rig.state.controller().stopVPN());
        QCOMPARE(button.text(), S::current().Disconnecting());
        QVERIFY(button.isGlowRunning());
    }

    void lineSelectorShowsChosenName()
    {
        HomeRig rig(m_prefs);
        Screen screen(rig);
        LineSelectorButton& selector = screen.home.lineSelector();
        QCOMPARE(selector.text(), QStringLiteral("Select line"));
        QCOMPARE(selector.accessibleName(), selector.text());
        // Choosing a line also starts a connect, which stays unanswered here; the name has to show
        // regardless of whether it succeeds.
        QCoro::waitFor(rig.state.lines().selectLine(QStringLiteral("l7"), QStringLiteral("Osaka")));
        QCOMPARE(selector.text(), QStringLiteral("Osaka"));
        QCOMPARE(selector.accessibleName(), QStringLiteral("Osaka"));
    }

    // The rows follow the tap's three outcomes: a signed-out user is sent to sign in, an empty
    // list is loaded while the picker opens, and a list already there opens without a new request.
    void lineSelectorTap_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("haveLines");
        QTest::addColumn<int>("signInOpened");
        QTest::addColumn<int>("busyShown");
        QTest::addColumn<int>("newListRequests");
        QTest::addColumn<bool>("pickerOpen");
        QTest::newRow("signed out") << false << false << 1 << 0 << 0 << false;
        QTest::newRow("signed in, empty list loads") << true << false << 0 << 1 << 1 << true;
        QTest::newRow("signed in, list shown") << true << true << 0 << 0 << 0 << true;
    }
    void lineSelectorTap()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, haveLines);
        QFETCH(int, signInOpened);
        QFETCH(int, busyShown);
        QFETCH(int, newListRequests);
        QFETCH(bool, pickerOpen);
        HomeRig rig(m_prefs);
        // loadLines() signs in by itself, so a row with lines needs no separate sign-in.
        if (haveLines)
            QVERIFY(rig.loadLines(m_prefs,
                                  { HomeRig::line(QStringLiteral("l1"), QStringLiteral("Tokyo"),
                                                  QStringLiteral("JP"), 1, true) }));
        else if (signedIn)
            HomeRig::signIn(m_prefs);
        Screen screen(rig);
        // Loading the lines has already called the service, so the tap is judged by the
        // difference. The busy count is compared as it stands, which means that the loading above
        // must not raise the indicator.
        const int requestsBefore = rig.service->linesCalls;

        QTest::mouseClick(&screen.home.lineSelector(), Qt::LeftButton);

        QTRY_COMPARE(screen.home.picker().isOpen(), pickerOpen);
        QTRY_COMPARE(screen.signInOpened, signInOpened);
        QTRY_COMPARE(rig.service->linesCalls - requestsBefore, newListRequests);
        QCOMPARE(rig.context.busyShown, busyShown);
        // An expected "closed" or zero is true even before the tap has had any effect, so the
        // retrying checks above could pass too early. Running the pending events and checking
        // again catches a late picker or a second sign-in request.
        QCoreApplication::processEvents(); // nothing more follows the one tap
        QCOMPARE(screen.home.picker().isOpen(), pickerOpen);
        QCOMPARE(screen.signInOpened, signInOpened);
    }

    void networkCheckReportsOutcome_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("answered in 37 ms") << 37 << S::current().network_test_ok();
        // The limit lies between this row and the next: 1 ms is the smallest answer that counts as
        // success, and zero is already a failure.
        QTest::newRow("answered in 1 ms") << 1 << S::current().network_test_ok();
        QTest::newRow("zero") << 0 << S::current().network_test_error();
        QTest::newRow("failed") << -1 << S::current().network_test_error();
    }
    void networkCheckReportsOutcome()
    {
        QFETCH(int, answer);
        QFETCH(QString, message);
        HomeRig rig(m_prefs);
        Screen screen(rig);
        screen.networkAnswer = answer;
        QTest::mouseClick(&screen.home.networkCheckButton(), Qt::LeftButton);
        QTRY_COMPARE(rig.context.messages, QStringList { message });
        QCOMPARE(rig.context.busyShown, 1);
        // The indicator has to be taken down after a failed check just as after a good one.
        QCOMPARE(rig.context.busyHidden, 1);
    }

    void modeSelectorRunsModeChoice()
    {
        HomeRig rig(m_prefs);
        Screen screen(rig);
        QComboBox& selector = screen.home.modeSelector();
        QCOMPARE(selector.currentText(), S::current().Auto());
        QCOMPARE(selector.accessibleName(), S::current().Auto());

        selector.setFocus();
        // One step down from Auto has to land on Global, so the test also fixes the order of these
        // two entries.
        QTest::keyClick(&selector, Qt::Key_Down);
        // The label alone would not prove the choice was made; the mode held by the state has to
        // change too.
        QTRY_COMPARE(rig.state.mode().value(), QStringLiteral("global"));
        QCOMPARE(selector.accessibleName(), S::current().Global());

        // A change made elsewhere shows here too.
        QCoro::waitFor(rig.state.mode().selectConnectionMode(QStringLiteral("auto")));
        QCOMPARE(selector.currentText(), S::current().Auto());
    }

    void everyControlIsNamed()
    {
        HomeRig rig(m_prefs);
        Screen screen(rig);
        QList<QWidget*> controls;
        // Gathers the controls by type, so a button, combo box or list added to the screen later
        // is checked without a change here.
        for (QAbstractButton* button : screen.home.findChildren<QAbstractButton*>())
            controls << button;
        for (QComboBox* box : screen.home.findChildren<QComboBox*>())
            controls << box;
        for (QListView* list : screen.home.findChildren<QListView*>())
            controls << list;
        // The combo box's own pop-up list is Qt's, in a window of its own.
        controls.removeIf(
            [&](const QWidget* control) { return control->window() != screen.home.window(); });
        // Guards against an empty pass: if the search found few or no controls, the loop below
        // would have little to check and still succeed.
        QVERIFY(controls.size() >= 6);
        for (const QWidget* control : controls)
            QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->objectName()));
    }

    // A desktop whose programs follow no system proxy: the first proxy-mode
    // connect tells the user where to point them, once per installation.
    void manualProxyNotice_data()
    {
        QTest::addColumn<bool>("systemWide");
        QTest::addColumn<int>("interfaceMode");
        QTest::addColumn<bool>("shown");
        QTest::newRow("no system proxy, proxy mode") << false << 1 << true;
        QTest::newRow("no system proxy, tunnel mode: nothing to point") << false << 0 << false;
        QTest::newRow("a system proxy") << true << 1 << false;
    }
    void manualProxyNotice()
    {
        QFETCH(bool, systemWide);
        QFETCH(int, interfaceMode);
        QFETCH(bool, shown);
        // Stored before the rig is built, so the connection finds the mode in place from the
        // start.
        QCoro::waitFor(m_prefs.store().set(Settings::interfaceMode, interfaceMode));
        HomeRig rig(m_prefs);
        rig.proxy.systemWide = systemWide;
        Screen screen(rig);
        ManualProxyBanner& banner = screen.home.manualProxyBanner();
        QVERIFY(!banner.isVisible());

        reachState(rig, ConnectionState::Connected);
        if (!shown) {
            // There is no event to wait for when nothing should appear, so the banner is given a
            // short while in which it could wrongly show up.
            QTest::qWait(50);
            QVERIFY(!banner.isVisible());
            return;
        }
        QTRY_VERIFY(banner.isVisible());
        QVERIFY(banner.messageLabel().text().contains(QStringLiteral("127.0.0.1:10809")));
        // The text must also name the tunnel adapter, the mode for which the rows above expect no
        // notice.
        QVERIFY(banner.messageLabel().text().contains(S::current().adapter_tunnel()));
        QCOMPARE(banner.accessibleName(), banner.titleLabel().text());
        QCOMPARE(banner.copyButton().accessibleName(), S::current().Copy_address());
        // Cleared first so that an address left by something else cannot satisfy the check.
        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(&banner.copyButton(), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("127.0.0.1:10809"));
        // value(0) gives an empty string for an empty list, so a lost message fails the comparison
        // instead of reading out of bounds.
        QCOMPARE(rig.context.messages.value(0), S::current().copy_successfully());
        QTest::mouseClick(&banner.dismissButton(), Qt::LeftButton);
        QVERIFY(!banner.isVisible());
        // This stored mark is what has to hold the notice back in the second connect and the
        // second run below.
        QCOMPARE(m_prefs.store().getInt(Settings::manualProxyNoticeShown.key), 1);

        // Connecting again, even in a later run of the client: not again.
        QCoro::waitFor(rig.state.controller().stopVPN());
        // Starts again with the line chosen before. It is this service's second request, hence the
        // count of 2 and the index 1.
        QCoro::waitFor(rig.state.controller().startVPN());
        QTRY_COMPARE(rig.service->requests.size(), 2);
        rig.service->answer(1, FakeLineService::connected(QStringLiteral("cfg")));
        QTRY_COMPARE(rig.state.controller().state(), ConnectionState::Connected);
        QTest::qWait(50);
        QVERIFY(!banner.isVisible());
        // A restart rather than a reset: the stored mark has to survive into the next run, or the
        // last check would have nothing to prove.
        m_prefs.restart();
        // The new rig has its own fake service with no requests yet, as reachState() needs.
        HomeRig nextRun(m_prefs);
        nextRun.proxy.systemWide = false;
        Screen nextScreen(nextRun);
        reachState(nextRun, ConnectionState::Connected);
        QTest::qWait(50);
        QVERIFY(!nextScreen.home.manualProxyBanner().isVisible());
    }

    void languageChangeRetexts()
    {
        HomeRig rig(m_prefs);
        Screen screen(rig);
        S::load(AppLocale::fromTag(QStringLiteral("ja_JP")));
        // Loading a language does not send this event here, so the test delivers it itself.
        // sendEvent() runs the handler before it returns, while Japanese is still loaded.
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(&screen.home, &change);
        const QString japanese = S::current().Disconnected();
        // The language is shared by the whole program, and a failed check leaves the function at
        // once. English is therefore restored before the first check, so that a failure cannot
        // pass Japanese on to later tests. The widgets keep their Japanese texts, as no second
        // event is sent.
        S::load(AppLocale::fromTag(QStringLiteral("en")));
        // Without a real difference between the two languages the next comparison would also pass
        // for a button that had not changed.
        QVERIFY(japanese != QStringLiteral("Disconnected"));
        QCOMPARE(screen.home.connectButton().text(), japanese);
        QCOMPARE(screen.home.lineSelector().text(), QStringLiteral("回線を選択"));
    }
};

QTEST_MAIN(TestHome)
#include "tst_home.moc"
