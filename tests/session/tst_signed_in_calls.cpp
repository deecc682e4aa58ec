#include "http/client/SignedInCalls.h"
#include "session/Session.h"
#include "support/TestPreferences.h"

#include <QCoroTask>
#include <QTest>

#include <memory>

using namespace kestro;

// The HTTP client learns who is signed in through SignedInCalls, never from
// the Session above it. Before a Session exists (a test of the client alone,
// the first moments of a run) the stand-in must still tell signed-in calls
// apart from signed-out ones, and once a Session is made its periods must
// be the ones the client's calls are judged by.
class SignedInCallsTest : public QObject
{
    Q_OBJECT

private slots:
    void standInAnswersFromTheStoredLogin()
    {
        test::TestPreferences prefs;
        SignedInCalls& calls = SignedInCalls::current();
        QVERIFY(!QCoro::waitFor(calls.checkSignedIn()));
        QVERIFY(!calls.isCurrent(calls.period()));

        prefs.signIn();
        QVERIFY(QCoro::waitFor(calls.checkSignedIn()));
        QVERIFY(calls.isCurrent(calls.period()));
        // No refresh to wait for, and a refusal changes nothing it holds.
        QCoro::waitFor(calls.tokenSettled());
        calls.tokenRefused();
        QVERIFY(calls.isCurrent(calls.period()));
    }

    void aSessionAnswersWhileItLives()
    {
        test::TestPreferences prefs;
        prefs.signIn();
        auto session = std::make_unique<Session>();
        SignedInCalls& calls = SignedInCalls::current();
        QCOMPARE(&calls, static_cast<SignedInCalls*>(session.get()));

        const quint64 before = calls.period();
        QVERIFY(calls.isCurrent(before));
        // A refused token ends the period: a call asked before it is dropped.
        calls.tokenRefused();
        QVERIFY(!calls.isCurrent(before));
        QVERIFY(calls.isCurrent(calls.period()));

        // A second session made meanwhile hands the client back when it goes.
        std::make_unique<Session>().reset();
        QCOMPARE(&SignedInCalls::current(), static_cast<SignedInCalls*>(session.get()));

        QCoro::waitFor(session->signOut());
        QVERIFY(!calls.isCurrent(calls.period()));

        session.reset();
        QVERIFY(&SignedInCalls::current() != &calls);
        prefs.signIn();
        QVERIFY(SignedInCalls::current().isCurrent(SignedInCalls::current().period()));
    }
};

QTEST_GUILESS_MAIN(SignedInCallsTest)
#include "tst_signed_in_calls.moc"
