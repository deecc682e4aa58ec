#include "forms/CodeCountdown.h"
#include "support/SteppedTimer.h"

#include <QSignalSpy>
#include <QTest>

using namespace kestro;
using test::SteppedTimer;

namespace {

// What the button shows: "Send" while sending is allowed, else the counter.
QString shown(const CodeCountdown& countdown)
{
    return countdown.sendAllowed() ? QStringLiteral("Send") : QString::number(countdown.counter());
}

} // namespace

class TestCodeCountdown : public QObject
{
    Q_OBJECT
private slots:
    // Send → still "Send" for the first second → 59 … 0 → "Send" at 61 s.
    void timelineOfOneRequest()
    {
        bool timerAlive = false;
        auto* timer = new SteppedTimer(&timerAlive);
        CodeCountdown countdown { std::unique_ptr<CountdownTimer>(timer) };
        QSignalSpy redraws(&countdown, &CodeCountdown::changed);

        countdown.initTimer();
        QCOMPARE(shown(countdown), QStringLiteral("Send"));
        QCOMPARE(timer->lastInterval, std::chrono::milliseconds(1000));

        QStringList seen;
        for (int second = 1; second <= 61; ++second) {
            timer->fire();
            seen << shown(countdown);
        }
        QCOMPARE(seen.first(), QStringLiteral("59"));
        QCOMPARE(seen.at(59), QStringLiteral("0"));
        QCOMPARE(seen.last(), QStringLiteral("Send"));
        QCOMPARE(countdown.counter(), CodeCountdown::kSeconds);
        QVERIFY(!countdown.isRunning());
        QCOMPARE(redraws.count(), 61);
    }

    // A second press within the first second sends again and re-arms: the
    // first step comes a full second after the second press.
    void secondPressInTheFirstSecondReArms()
    {
        bool timerAlive = false;
        auto* timer = new SteppedTimer(&timerAlive);
        CodeCountdown countdown { std::unique_ptr<CountdownTimer>(timer) };
        countdown.initTimer();
        QVERIFY(countdown.sendAllowed());
        countdown.initTimer();
        QCOMPARE(timer->armed, 2);
        QCOMPARE(shown(countdown), QStringLiteral("Send"));
        timer->fire();
        QCOMPARE(shown(countdown), QStringLiteral("59"));
    }

    // A refusal stops it at once; closing the screen ends its timer.
    void stopsOnRefusalAndWithItsScreen()
    {
        bool timerAlive = false;
        auto* timer = new SteppedTimer(&timerAlive);
        auto countdown = std::make_unique<CodeCountdown>(std::unique_ptr<CountdownTimer>(timer));
        countdown->initTimer();
        timer->fire();
        timer->fire();
        QCOMPARE(shown(*countdown), QStringLiteral("58"));
        countdown->stop();
        QCOMPARE(shown(*countdown), QStringLiteral("Send"));
        QCOMPARE(countdown->counter(), CodeCountdown::kSeconds);
        QVERIFY(!countdown->isRunning());

        countdown->initTimer();
        countdown.reset();
        QVERIFY(!timerAlive);
    }

    // The event loop's timer really steps it.
    void realTimerSteps()
    {
        CodeCountdown countdown;
        QSignalSpy redraws(&countdown, &CodeCountdown::changed);
        countdown.initTimer();
        QVERIFY(countdown.isRunning());
        QVERIFY(redraws.wait(1500));
        QCOMPARE(countdown.counter(), 59);
        QVERIFY(!countdown.sendAllowed());
    }
};

QTEST_GUILESS_MAIN(TestCodeCountdown)
#include "tst_code_countdown.moc"
