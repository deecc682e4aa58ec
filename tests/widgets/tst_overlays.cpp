/*
 * Checks the two overlays laid over a window, BusyIndicator and MessageBar, and the
 * WindowScreenContext that passes calls on to them. The indicator must cover the window without
 * taking its clicks, and fade without a jump or a late hide; the bar must show its messages one
 * after another. Fades and messages run on timers, so most checks wait with a time limit instead
 * of looking once.
 */
#include "widgets/BusyIndicator.h"
#include "widgets/MessageBar.h"
#include "widgets/WindowScreenContext.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace kestro;

class TestOverlays : public QObject
{
    Q_OBJECT
private slots:
    void busyIndicatorLetsClicksThrough()
    {
        QWidget window;
        window.resize(400, 300);
        auto* button = new QPushButton(QStringLiteral("under"), &window);
        // Its middle, 150 + 50 by 120 + 30, is the middle of the 400x300 window.
        button->setGeometry(150, 120, 100, 60); // right under the spinner box
        BusyIndicator busy(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        busy.showBusy();
        QVERIFY(busy.isVisible());
        QCOMPARE(busy.geometry(), window.rect());
        QSignalSpy clicked(button, &QPushButton::clicked);
        // Route the click by position, as a real pointer would be.
        QWidget* target = window.childAt(button->geometry().center());
        // childAt() passes over widgets that are transparent to the mouse; an overlay that took
        // clicks would be found here instead of the button.
        QCOMPARE(target, button);
        QTest::mouseClick(target, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
    }

    void busyIndicatorFadesInAndOut()
    {
        QWidget window;
        window.resize(400, 300);
        BusyIndicator busy(&window);
        window.show();

        busy.showBusy();
        // The fade has only begun, so full opacity at this point would mean it was skipped.
        QVERIFY(busy.opacity() < 1.0);
        QTRY_COMPARE_WITH_TIMEOUT(busy.opacity(), 1.0, 2000);
        busy.hideBusy();
        QVERIFY(busy.isVisible()); // still fading out
        QTRY_VERIFY_WITH_TIMEOUT(!busy.isVisible(), 2000);
        QCOMPARE(busy.opacity(), 0.0);

        // Shown again mid-fade: it must come back rather than vanish.
        busy.showBusy();
        QTRY_COMPARE_WITH_TIMEOUT(busy.opacity(), 1.0, 2000);
        busy.hideBusy();
        // Long enough for the fade-out to start. The 400 ms after the second showBusy() give a
        // fade-out left running the time to hide the indicator, which the last checks would
        // notice.
        QTest::qWait(50);
        busy.showBusy();
        QTest::qWait(400);
        QVERIFY(busy.isVisible());
        QCOMPARE(busy.opacity(), 1.0);
    }

    void busyIndicatorFollowsWindowSize()
    {
        QWidget window;
        window.resize(400, 300);
        BusyIndicator busy(&window);
        window.show();
        window.resize(900, 700);
        QCOMPARE(busy.geometry(), QRect(0, 0, 900, 700));
    }

    void messagesAreQueuedInOrder()
    {
        QWidget window;
        window.resize(400, 300);
        MessageBar bar(&window);
        window.show();
        bar.showMessage(QStringLiteral("first"));
        bar.showMessage(QStringLiteral("second"));
        QCOMPARE(bar.currentText(), QStringLiteral("first"));
        // The message on show no longer counts as pending, so two messages leave one.
        QCOMPARE(bar.pendingCount(), 1);
        // The two seconds on top of the show time leave room for fades and a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(bar.currentText(), QStringLiteral("second"),
                                  MessageBar::kShowMilliseconds + 2000);
        QTRY_VERIFY_WITH_TIMEOUT(!bar.isVisible(), MessageBar::kShowMilliseconds + 2000);
    }

    void screenContextOutlivingItsWindowIsHarmless()
    {
        // On the heap, so that it can be deleted while the context lives on.
        auto* window = new QWidget;
        auto* busy = new BusyIndicator(window);
        auto* bar = new MessageBar(window);
        WindowScreenContext context(busy, bar, nullptr);
        context.showBusy();
        QVERIFY(busy->isBusy());
        context.showMessage(QStringLiteral("hello"));
        QCOMPARE(bar->currentText(), QStringLiteral("hello"));
        delete window; // a request finishing after its window closed
        // The context must notice that its widgets are gone. Nothing is compared after these two
        // calls: the test passes if they return without touching deleted objects.
        context.hideBusy();
        context.showMessage(QStringLiteral("late"));
    }
};

QTEST_MAIN(TestOverlays)
#include "tst_overlays.moc"
