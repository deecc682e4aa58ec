/*
 * Tests the account screen's texts and its state against a fake service, with preferences that are
 * reset before each test. The text table checks AccountText alone. The other tests run
 * AccountState's coroutines to their end and then compare what was fetched, kept and shown. The
 * test for late answers holds the service's reply back, ends the session and only then releases
 * it.
 */
#include "account/AccountState.h"
#include "account/AccountText.h"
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

#include <ctime>
#include <limits>

using namespace kestro;
using namespace kestro::test;
using namespace Qt::StringLiterals;

class TestAccountState : public QObject
{
    Q_OBJECT
private:
    // Shared by all tests in the class; init() resets it so that no sign-in carries over into the
    // next test or data row.
    TestPreferences m_prefs;

    void signIn() { m_prefs.signIn(); }

private slots:
    void initTestCase()
    {
        // The expiry moment is local time: pin the zone.
        qputenv("TZ", "UTC");
        // The C library reads TZ again only when told to, so the variable alone might come too
        // late.
        tzset();
    }
    void init() { m_prefs.reset(); }

    // Every computed text of the screen in one table: the expiry line in its
    // variants and the referral hours with exactly two decimals.
    void texts_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("expected");
        const auto line = [](std::optional<QString> email, std::optional<bool> expired,
                             std::optional<qint64> at) {
            return AccountText::expiryLine(
                UserInfo { .email = email, .expiredAt = at, .expired = expired });
        };
        // An end is given here, but without an e-mail the request to log in wins.
        QTest::newRow("signed out") << line(std::nullopt, std::nullopt, 100) << u"Please login"_s;
        // The end lies in the year 2100, yet the expired flag decides.
        QTest::newRow("expired, whatever the end")
            << line(u"a@b.c"_s, true, 4102444800)
            << u"Account has expired, please renew before using."_s;
        QTest::newRow("running") << line(u"a@b.c"_s, false, 1700000000)
                                 << u"Expired at 2023-11-14 22:13"_s;
        // Zero is a real moment and not a missing one, and an absent expired flag counts as not
        // expired.
        QTest::newRow("epoch") << line(u"a@b.c"_s, std::nullopt, 0)
                               << u"Expired at 1970-01-01 00:00"_s;
        QTest::newRow("no end sent") << line(u"a@b.c"_s, false, std::nullopt) << QString();
        // Ends the service may send that no calendar page holds: nothing is
        // said (seconds to milliseconds overflowed here once).
        constexpr qint64 most = std::numeric_limits<qint64>::max();
        constexpr qint64 least = std::numeric_limits<qint64>::min();
        QTest::newRow("end at 2^63 - 1") << line(u"a@b.c"_s, false, most) << QString();
        QTest::newRow("end at -2^63") << line(u"a@b.c"_s, false, least) << QString();
        QTest::newRow("end in the year 10000")
            << line(u"a@b.c"_s, false, 253402300800) << QString();
        // This is 86401 seconds before the end in the row above, so the last day of the year 9999
        // is already left out. The first end shown likewise lies one day after the start of year
        // 1.
        QTest::newRow("last end shown")
            << line(u"a@b.c"_s, false, 253402214399) << u"Expired at 9999-12-30 23:59"_s;
        QTest::newRow("first end shown")
            << line(u"a@b.c"_s, false, -62135510400) << u"Expired at 0001-01-02 00:00"_s;
        QTest::newRow("0 s") << AccountText::hours(0) << u"0.00"_s;
        // 90 / 3600 is 0.025, which has to round up to 0.03 rather than be cut to 0.02.
        QTest::newRow("90 s") << AccountText::hours(90) << u"0.03"_s;
        QTest::newRow("3600 s") << AccountText::hours(3600) << u"1.00"_s;
        QTest::newRow("5400 s") << AccountText::hours(5400) << u"1.50"_s;
        QTest::newRow("100 h") << AccountText::hours(360000) << u"100.00"_s;
        // The exact quotient is about 2562047788015215.502. Doubles of this size lie 0.5 apart, so
        // .50 is also the nearest value one can hold.
        QTest::newRow("2^63 - 1 s") << AccountText::hours(most) << u"2562047788015215.50"_s;
        // A negative time shows as zero hours, not as a negative figure.
        QTest::newRow("-2^63 s") << AccountText::hours(least) << u"0.00"_s;
        // No message is given, so the first line is empty and the joined text starts with the
        // separator.
        QTest::newRow("referral at the edges")
            << AccountText::referralLines({ .invitedNumber = most, .receivedTime = most })
                   .join(u'|')
            << u"|Referred: 9223372036854775807|Recevied: 2562047788015215.50 hours"_s;
        QTest::newRow("referral lines")
            << AccountText::referralLines(
                   { .msg = u"Invite friends"_s, .invitedNumber = 3, .receivedTime = 5400 })
                   .join(u'|')
            << u"Invite friends|Referred: 3|Recevied: 1.50 hours"_s;
        // The received time is missing, and that alone drops all the lines, even the message and
        // the number that were sent.
        QTest::newRow("referral without figures")
            << AccountText::referralLines({ .msg = u"x"_s, .invitedNumber = 3 }).join(u'|')
            << QString();
    }
    void texts()
    {
        QFETCH(QString, shown);
        QFETCH(QString, expected);
        QCOMPARE(shown, expected);
    }

    void signedOutAtStartFetchesOnlyNotices()
    {
        // The service has a user ready, so a count of zero user calls shows that the state did not
        // ask, not that there was nothing to get.
        FakeAccountService service;
        service.user = UserInfo { .email = u"a@b.c"_s };
        service.notices = QList<Notice> { { .title = u"Hello"_s, .text = u"<b>hi</b>"_s } };
        AccountState state(service, nullptr);
        // Checks the model's signals and indexes while the notices arrive, and fails the test on a
        // breach. The state is its parent and deletes it.
        new QAbstractItemModelTester(
            &state.notices(), QAbstractItemModelTester::FailureReportingMode::QtTest, &state);
        QCoro::waitFor(state.init());
        QCOMPARE(service.userCalls, 0);
        QCOMPARE(service.noticeCalls, 1);
        QVERIFY(!state.signedIn());
        QCOMPARE(state.notices().rowCount(), 1);
    }

    void signOutKeepsNoticesAndForgetsTheUser()
    {
        // Signing in comes before init(), which is why the user is fetched here and not in the
        // test above.
        signIn();
        FakeAccountService service;
        service.user = UserInfo { .uid = 42, .email = u"a@b.c"_s, .expiredAt = 0 };
        service.notices = QList<Notice> { { .title = u"Hello"_s } };
        AccountState state(service, nullptr);
        // Ties the state to the session; the sign-out below is made on the session and has to
        // reach the state from there.
        state.followSignIn(Session::instance());
        QCoro::waitFor(state.init());
        QCOMPARE(service.userCalls, 1);
        QVERIFY(state.signedIn());

        QCoro::waitFor(Session::instance().signOut());
        // Keeps the event loop running until the state has followed the sign-out, which need not
        // have happened when signOut() finishes.
        QTRY_VERIFY(!state.signedIn());
        QCOMPARE(state.notices().rowCount(), 1);
    }

    // The account refresh or the referral call is still out when the user
    // signs out: the late answer brings back neither the e-mail nor the
    // cache, and opens no referral; the busy indicator ends.
    void lateAnswerOfAnEndedSession_data()
    {
        QTest::addColumn<bool>("referral");
        QTest::addColumn<bool>("signInAgain");
        QTest::newRow("account, sign-out") << false << false;
        // Signing in again must not make the old answer welcome: it belongs to the session that
        // asked.
        QTest::newRow("account, sign-out and a new sign-in") << false << true;
        QTest::newRow("referral, sign-out") << true << false;
    }
    void lateAnswerOfAnEndedSession()
    {
        QFETCH(bool, referral);
        QFETCH(bool, signInAgain);
        signIn();
        FakeAccountService service;
        service.user = UserInfo { .uid = 42, .email = u"a@b.c"_s, .expiredAt = 0 };
        service.invite = InviteCode { .invitedNumber = 1, .receivedTime = 2 };
        RecordingScreenContext screen;
        AccountState state(service, &screen);
        state.followSignIn(Session::instance());
        QCoro::waitFor(state.init());
        QVERIFY(state.signedIn());

        // Held only after init() has finished, so the first fetch goes through and just the next
        // call is caught.
        service.gate.hold();
        std::optional<InviteCode> opened;
        // The lambda takes its references as parameters because a coroutine keeps those in its
        // frame, while captures would be lost with the temporary lambda. Both objects outlive the
        // call, which is awaited below.
        QCoro::Task<> call
            = referral ? [](AccountState& s, std::optional<InviteCode>& out) -> QCoro::Task<> {
            out = co_await s.inviteCode();
        }(state, opened)
            : state.updateUserInfo(true);
        // The request must have reached the service before the sign-out, or the test would not
        // cover an answer that is still under way.
        QTRY_COMPARE(service.gate.waiting(), 1);
        // Renewed meanwhile: the answer differs from the cache.
        service.user->expiredAt = 1700000000;
        QCoro::waitFor(Utils::logout());
        if (signInAgain)
            signIn(); // the keys only: the session that asked is over
        service.gate.release();
        QCoro::waitFor(std::move(call));
        // Gives work queued by the late answer time to run, so a wrong write to the state or the
        // cache would show in the checks below.
        QTest::qWait(50);

        QVERIFY(!state.signedIn());
        // Checked apart from the state: an e-mail gone from the screen but left in the store could
        // come back at the next start.
        QVERIFY(!m_prefs.store().get(Settings::userInfo).has_value());
        QVERIFY(!opened.has_value());
        // Compares the two counts with each other, so what matters is that each show was matched
        // by a hide, however many there were.
        QCOMPARE(screen.busyHidden, screen.busyShown);
    }

    void referralNeedsTheFigures_data()
    {
        QTest::addColumn<bool>("complete");
        QTest::addColumn<bool>("fails");
        QTest::newRow("complete") << true << false;
        QTest::newRow("without figures") << false << false;
        // The figures are complete here, so only the failed call can be the reason for an empty
        // result.
        QTest::newRow("failed call") << true << true;
    }
    void referralNeedsTheFigures()
    {
        QFETCH(bool, complete);
        QFETCH(bool, fails);
        FakeAccountService service;
        service.invite = InviteCode { .code = u"C"_s, .link = u"https://x.test/r"_s };
        if (complete) {
            // Both figures are filled in together; the code and the link alone are not enough for
            // a referral.
            service.invite->invitedNumber = 1;
            service.invite->receivedTime = 90;
        }
        service.fail = fails;
        RecordingScreenContext screen;
        AccountState state(service, &screen);
        // No sign-in comes before this: the complete row expects a referral without one.
        const auto referral = QCoro::waitFor(state.inviteCode());
        QCOMPARE(referral.has_value(), complete && !fails);
        // Holds for all three rows: the indicator is shown and hidden exactly once, also when the
        // call fails or its answer is unusable.
        QCOMPARE(screen.busyShown, 1);
        QCOMPARE(screen.busyHidden, 1);
    }
};

// Runs under QCoreApplication, so there is an event loop for the coroutines and timed waits but no
// need for a display.
QTEST_GUILESS_MAIN(TestAccountState)
#include "tst_account_state.moc"
