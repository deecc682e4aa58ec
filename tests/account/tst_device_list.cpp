/*
 * Checks how the device list loads, removes and forgets devices as the session changes, with a
 * fake account service and a recording screen in place of the real ones. Tests that need a session
 * write the sign-in keys first, then run the list's coroutines to their end with QCoro::waitFor
 * and compare the model, the service's call counts and the screen's records. The late-answer test
 * instead holds the service's gate, so that the session can end while a call is still out.
 */
#include "account/DeviceList.h"
#include "event/EventBus.h"
#include "prefs/PrefKeys.h"
#include "prefs/Settings.h"
#include "session/Session.h"
#include "session/Utils.h"
#include "support/FakeAccountService.h"
#include "support/RecordingScreenContext.h"
#include "support/TestPreferences.h"

#include <QAbstractItemModelTester>
#include <QTest>

using namespace kestro;
using namespace kestro::test;
using namespace Qt::StringLiterals;

namespace {

Device device(const QString& did, const QString& name, const QString& os)
{
    return { .did = did, .name = name, .os = os, .createAt = 1700000000 };
}

} // namespace

class TestDeviceList : public QObject
{
    Q_OBJECT
private:
    // Shared by all the tests, so whatever one row stores would reach the next without the reset
    // in init().
    TestPreferences m_prefs;

    void signIn() { m_prefs.signIn(); }

    static void attachTester(DeviceList& list)
    {
        // Parented to the list, so the tester needs no delete and goes when the list does. A
        // broken model signal or index fails the running test.
        new QAbstractItemModelTester(&list.model(),
                                     QAbstractItemModelTester::FailureReportingMode::QtTest, &list);
    }

private slots:
    // Qt Test runs this before each data row too, so every row starts signed out.
    void init() { m_prefs.reset(); }

    void iconFollowsTheSystem_data()
    {
        QTest::addColumn<QString>("os");
        QTest::addColumn<QString>("icon");
        QTest::newRow("windows") << u"win"_s << u"laptop_windows"_s;
        QTest::newRow("mac") << u"darwin"_s << u"laptop_mac"_s;
        QTest::newRow("iphone") << u"ios"_s << u"apple"_s;
        QTest::newRow("android") << u"android"_s << u"android"_s;
        QTest::newRow("linux: none") << u"linux"_s << QString();
        QTest::newRow("unknown: none") << u"haiku"_s << QString();
        QTest::newRow("case matters") << u"Win"_s << QString();
    }
    void iconFollowsTheSystem()
    {
        QFETCH(QString, os);
        QFETCH(QString, icon);
        DeviceListModel model;
        model.setDevices({ device(u"1"_s, u"PC"_s, os) });
        // An icon the model leaves unset also compares equal to the empty expectation, because an
        // invalid variant converts to an empty string.
        QCOMPARE(model.index(0).data(DeviceListModel::IconNameRole).toString(), icon);
    }

    void signedOutAsksNothingAndShowsNoBusy()
    {
        FakeAccountService service;
        // The service has a device to give, so an empty model below shows that it was not asked.
        service.deviceList = { device(u"1"_s, u"PC"_s, u"win"_s) };
        RecordingScreenContext screen;
        DeviceList list(service, &screen);
        attachTester(list);
        QCoro::waitFor(list.initDevices());
        QCOMPARE(service.deviceCalls, 0);
        QCOMPARE(screen.busyShown, 0);
        QCOMPARE(list.model().rowCount(), 0);
    }

    // Removal says so at once; the row leaves with the fresh list, and a
    // refused removal changes nothing.
    void removal_data()
    {
        QTest::addColumn<qint64>("code");
        QTest::newRow("accepted") << qint64(200);
        QTest::newRow("refused") << qint64(1002);
    }
    void removal()
    {
        QFETCH(qint64, code);
        signIn();
        FakeAccountService service;
        service.deviceList
            = { device(u"1"_s, u"PC"_s, u"win"_s), device(u"2"_s, u"Phone"_s, u"linux"_s) };
        service.removalCode = code;
        RecordingScreenContext screen;
        DeviceList list(service, &screen);
        attachTester(list);
        QCoro::waitFor(list.initDevices());
        QCOMPARE(list.model().rowCount(), 2);
        QCOMPARE(screen.busyShown, 1);

        const bool removed = QCoro::waitFor(list.deleteDevice(u"1"_s));
        QCOMPARE(removed, code == 200);
        QCOMPARE(service.removed, QStringList { u"1"_s });
        QCOMPARE(screen.messages.contains(u"Delete successfully"_s), code == 200);
        // Polled because the refresh may end after the removal's own task: code 200 takes the
        // count from 2 to 1, code 1002 leaves it at 2.
        QTRY_COMPARE(list.model().rowCount(), code == 200 ? 1 : 2);
        QTRY_COMPARE(screen.busyHidden, screen.busyShown);
        if (code == 200)
            QCOMPARE(list.model().index(0).data(DeviceListModel::DidRole).toString(), u"2"_s);
    }

    // The refresh or the removal is still out when the session ends (or the
    // list goes): the late answer is neither stored nor shown, nothing is
    // said, nothing crashes, and the busy indicator ends.
    void lateAnswerOfAnEndedSession_data()
    {
        QTest::addColumn<bool>("removal");
        QTest::addColumn<QString>("end");
        for (const bool removal : { false, true }) {
            const char* call = removal ? "removal" : "refresh";
            QTest::addRow("%s, sign-out", call) << removal << u"sign-out"_s;
            QTest::addRow("%s, sign-out and a new sign-in", call) << removal << u"again"_s;
            QTest::addRow("%s, list closed", call) << removal << u"closed"_s;
        }
    }
    void lateAnswerOfAnEndedSession()
    {
        QFETCH(bool, removal);
        QFETCH(QString, end);
        signIn();
        FakeAccountService service;
        service.deviceList
            = { device(u"1"_s, u"PC"_s, u"win"_s), device(u"2"_s, u"Mac"_s, u"mac"_s) };
        RecordingScreenContext screen;
        // On the heap so that the "closed" rows can destroy it in mid-call; the service and the
        // screen are declared earlier and outlive it.
        auto list = std::make_unique<DeviceList>(service, &screen);
        attachTester(*list);
        list->followSignIn(Session::instance());
        QCoro::waitFor(list->initDevices());
        QCOMPARE(list->model().rowCount(), 2);
        const int callsBefore = service.deviceCalls;

        service.gate.hold();
        // The wrapper drops the bool result so both branches give a Task<>. The list is a
        // parameter, not a capture: the lambda is a temporary, and a capture would dangle once the
        // coroutine suspends. The reference is not used after the co_await, when the list may be
        // gone.
        QCoro::Task<> refresh = removal ? QCoro::Task<>([](DeviceList& l) -> QCoro::Task<> {
            co_await l.deleteDevice(u"1"_s);
        }(*list))
                                        : list->initDevices();
        // The session may end only once the call is parked at the gate; earlier, there would be no
        // late answer to test.
        QTRY_COMPARE(service.gate.waiting(), 1);
        QCOMPARE(screen.busyShown, 2);
        // What the service says has changed since the cache was written.
        service.deviceList.append(device(u"3"_s, u"Phone"_s, u"ios"_s));
        if (end == u"closed") {
            list.reset();
        } else {
            QCoro::waitFor(Utils::logout());
            // Empty before the gate opens, so rows found later could only come from the late
            // answer.
            QCOMPARE(list->model().rowCount(), 0);
            if (end == u"again")
                signIn(); // the keys only: the session that asked is over
        }
        service.gate.release();
        QCoro::waitFor(std::move(refresh));
        // Gives queued follow-up work time to run; the checks below expect nothing to happen and
        // would otherwise pass too early.
        QTest::qWait(50);

        QCOMPARE(screen.busyHidden, screen.busyShown);
        QVERIFY(!screen.messages.contains(u"Delete successfully"_s));
        if (end == u"closed")
            return;
        QCOMPARE(list->model().rowCount(), 0);
        // Sign-out clears the stored list, and a late answer must not write it back.
        QVERIFY(!m_prefs.store().get(Settings::devices).has_value());
        // A removal that lands after the sign-out asks for no list.
        QCOMPARE(service.deviceCalls, callsBefore + (removal ? 0 : 1));
    }

    void signOutEmptiesAndSignInRefills()
    {
        signIn();
        FakeAccountService service;
        service.deviceList = { device(u"1"_s, u"PC"_s, u"win"_s) };
        // Without a screen context the list must still load and refill.
        DeviceList list(service, nullptr);
        attachTester(list);
        list.followSignIn(Session::instance());
        QCoro::waitFor(list.initDevices());
        QCOMPARE(list.model().rowCount(), 1);

        QCoro::waitFor(Utils::logout());
        QTRY_COMPARE(list.model().rowCount(), 0);
        QVERIFY(!m_prefs.store().get(Settings::devices).has_value());

        // Goes through the session itself, unlike the signIn() helper, which only writes keys: the
        // list follows the session and refills with no second initDevices() here.
        QCoro::waitFor(Session::instance().signIn({ u"a@b.c"_s, u"t"_s, 42, 0 }));
        QTRY_COMPARE(list.model().rowCount(), 1);
        // One call from initDevices() and one from the new sign-in; the sign-out asks for nothing.
        QCOMPARE(service.deviceCalls, 2);
    }
};

QTEST_GUILESS_MAIN(TestDeviceList)
#include "tst_device_list.moc"
