// The busy indicator is held by scopes: it shows while one lives and can
// never be left on by a path that forgets to hide it.
#include "shared/BusyScope.h"
#include "support/RecordingScreenContext.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QTest>

#include <memory>
#include <stdexcept>

using namespace kestro;
using namespace kestro::test;

namespace {

bool busyOn(const RecordingScreenContext& screen)
{
    return screen.busyShown > screen.busyHidden;
}

// A call that fails after a moment, as a refused request does.
QCoro::Task<> failingCall(ScreenContext* screen)
{
    BusyScope busy(screen);
    co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    throw std::runtime_error("refused");
}

QCoro::Task<bool> caught(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception&) {
        co_return true;
    }
    co_return false;
}

} // namespace

class TestBusyScope : public QObject
{
    Q_OBJECT
private slots:
    void overlappingScopesKeepItUpUntilTheLastEnds()
    {
        RecordingScreenContext screen;
        auto first = std::make_unique<BusyScope>(&screen);
        {
            BusyScope second(&screen);
            QCOMPARE(screen.busyShown, 1);
            BusyScope moved(std::move(second)); // a move hands the hold over
        }
        QVERIFY(busyOn(screen));
        first->release();
        first->release(); // once only
        first.reset();
        QCOMPARE(screen.busyShown, 1);
        QCOMPARE(screen.busyHidden, 1);
    }

    void anExceptionOnTheWayOutHidesIt()
    {
        RecordingScreenContext screen;
        QVERIFY(QCoro::waitFor(caught(failingCall(&screen))));
        QVERIFY(!busyOn(screen));
    }

    void aScreenGoneMeanwhileIsLeftAlone()
    {
        auto screen = std::make_unique<RecordingScreenContext>();
        BusyScope busy(screen.get());
        screen.reset();
        busy.release(); // no window to hide it in; must not touch freed memory
        BusyScope none(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestBusyScope)
#include "tst_busy_scope.moc"
