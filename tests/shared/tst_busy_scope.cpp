// The busy indicator is held by scopes: it shows while one lives and can
// never be left on by a path that forgets to hide it.
#include "core/ScreenRelay.h"
#include "shared/BusyScope.h"
#include "support/RecordingScreenContext.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QTest>

#include <memory>
#include <optional>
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

    // Pages call through the app core's relay, pushed screens through the
    // window itself: one count, so the indicator stays until the last call
    // anywhere in the window ends, whichever ends first.
    void pagesAndScreensShareOneCount_data()
    {
        QTest::addColumn<bool>("pageEndsFirst");
        QTest::newRow("page's call ends first") << true;
        QTest::newRow("screen's call ends first") << false;
    }
    void pagesAndScreensShareOneCount()
    {
        QFETCH(bool, pageEndsFirst);
        RecordingScreenContext window;
        ScreenRelay relay;
        relay.attach(&window);
        std::optional<BusyScope> page(&relay);
        std::optional<BusyScope> screen(&window);
        QVERIFY(busyOn(window));

        (pageEndsFirst ? page : screen).reset();
        QVERIFY(busyOn(window));
        (pageEndsFirst ? screen : page).reset();
        QVERIFY(!busyOn(window));
        QCOMPARE(window.busyShown, 1);
    }

    // A window attached while a page's call runs takes over its hold; the
    // one before is let go.
    void relayHoldMovesToTheAttachedWindow()
    {
        RecordingScreenContext first;
        RecordingScreenContext second;
        ScreenRelay relay;
        relay.attach(&first);
        std::optional<BusyScope> page(&relay);
        relay.attach(&second);
        QVERIFY(!busyOn(first));
        QVERIFY(busyOn(second));
        page.reset();
        QVERIFY(!busyOn(second));
    }
};

QTEST_GUILESS_MAIN(TestBusyScope)
#include "tst_busy_scope.moc"
