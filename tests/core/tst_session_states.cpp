/*
 * Runs SessionStates over fake services and the process-wide Session, and checks that the account
 * and device states empty and fill as that session ends and begins, while the plans stay. QTest
 * calls init() before each test to build new states and cleanup() to drop them. Tasks a test
 * starts itself are awaited with QCoro::waitFor(); work the states start on their own is polled
 * with the QTRY macros.
 */
#include "account/AccountState.h"
#include "account/DeviceList.h"
#include "core/SessionStates.h"
#include "prefs/Settings.h"
#include "renewal/PlanList.h"
#include "session/Session.h"
#include "support/FakeAccountFormService.h"
#include "support/FakeAccountService.h"
#include "support/FakeRenewalService.h"
#include "support/RecordingScreenContext.h"
#include "support/TestPreferences.h"

#include <QTest>

using namespace kestro;
using namespace kestro::test;
using namespace Qt::StringLiterals;

namespace {

Device device(const char* did)
{
    return {
        .did = QString::fromUtf8(did), .name = u"PC"_s, .os = u"win"_s, .createAt = 1700000000
    };
}

} // namespace

// The one owner of what the signed-in pages show: it follows the session for
// them, whether or not a page is open.
class SessionStatesTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_prefs.reset();
        auto account = std::make_unique<FakeAccountService>();
        auto renewal = std::make_unique<FakeRenewalService>();
        // Taken before the services are moved into the states, which own them from then on. The
        // pointers are valid until cleanup() and are set again by the next init().
        m_account = account.get();
        m_renewal = renewal.get();
        m_account->user = UserInfo { .uid = 42, .email = u"a@b.c"_s, .expiredAt = 1 };
        m_account->deviceList = { device("1"), device("2") };
        m_renewal->planList = { Plan { .pid = 1 } };
        m_states = std::make_unique<SessionStates>(
            SessionStates::Services { .account = std::move(account),
                                      .renewal = std::move(renewal),
                                      .forms = std::make_unique<FakeAccountFormService>() },
            Session::instance(), &m_screen);
    }
    void cleanup() { m_states.reset(); }

    // A sign-out empties the account and the devices (the plans are
    // everybody's), a sign-in fills them again from the service, with no
    // page built to ask for it.
    void followsTheSession()
    {
        m_prefs.signIn();
        // The first fill is asked for by hand, so that the one after the second sign-in can be
        // seen to come unasked.
        QCoro::waitFor(m_states->account().init());
        QCoro::waitFor(m_states->devices().initDevices());
        QCoro::waitFor(m_states->plans().load());
        QVERIFY(m_states->account().signedIn());
        QCOMPARE(m_states->devices().model().rowCount(), 2);
        QCOMPARE(m_states->plans().model().rowCount(), 1);

        QCoro::waitFor(Session::instance().signOut());
        QVERIFY(!m_states->account().signedIn());
        QCOMPARE(m_states->devices().model().rowCount(), 0);
        QCOMPARE(m_states->plans().model().rowCount(), 1);
        // The stored copies go as well as the rows, or the next start could show the old account.
        QVERIFY(!m_prefs.store().get(Settings::userInfo).has_value());
        QVERIFY(!m_prefs.store().get(Settings::devices).has_value());

        // Read after the sign-out, so the next sign-in has to add exactly one call to each count.
        const int userCalls = m_account->userCalls;
        const int deviceCalls = m_account->deviceCalls;
        QCoro::waitFor(Session::instance().signIn({ u"a@b.c"_s, u"t2"_s, 42, 1 }));
        QTRY_COMPARE(m_account->userCalls, userCalls + 1);
        QTRY_COMPARE(m_account->deviceCalls, deviceCalls + 1);
        QTRY_VERIFY(m_states->account().signedIn());
        QTRY_COMPARE(m_states->devices().model().rowCount(), 2);
    }

    // Refreshes out when the session ends answer into nothing, whichever
    // state asked; their busy holds end.
    void refreshesOfAnEndedSessionAreDropped()
    {
        m_prefs.signIn();
        // The gate holds both answers back. Waiting for two callers proves that both requests were
        // out before the session ends.
        m_account->gate.hold();
        auto account = m_states->account().updateUserInfo(true);
        auto devices = m_states->devices().initDevices();
        QTRY_COMPARE(m_account->gate.waiting(), 2);
        QCoro::waitFor(Session::instance().signOut());
        m_account->gate.release();
        // Both tasks run to their end before the checks, so a late write would be caught.
        QCoro::waitFor(std::move(account));
        QCoro::waitFor(std::move(devices));

        QVERIFY(!m_states->account().signedIn());
        QCOMPARE(m_states->devices().model().rowCount(), 0);
        QVERIFY(!m_prefs.store().get(Settings::userInfo).has_value());
        QVERIFY(!m_prefs.store().get(Settings::devices).has_value());
        QCOMPARE(m_screen.busyHidden, m_screen.busyShown);
    }

private:
    TestPreferences m_prefs;
    RecordingScreenContext m_screen;
    FakeAccountService* m_account = nullptr;
    FakeRenewalService* m_renewal = nullptr;
    // Declared last and so destroyed first, while the m_screen it points to still exists.
    std::unique_ptr<SessionStates> m_states;
};

QTEST_GUILESS_MAIN(SessionStatesTest)
#include "tst_session_states.moc"
