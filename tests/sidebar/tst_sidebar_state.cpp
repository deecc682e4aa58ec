/*
 * Checks the sidebar's width and selection rules on plain objects, with no window and no running
 * animation. SidebarGeometry takes drag steps, and dragEnd() then returns the width to settle at,
 * or nothing if the panel can rest where it is. The caller plays the animation by passing widths
 * back in and calling finishAnimation(), after which the open or closed state matches the final
 * width. SidebarSelection is separate: it holds the entries and the selected index, runs an
 * entry's action on press and carries the selection over when the list is replaced.
 */
#include "sidebar/SidebarGeometry.h"
#include "sidebar/SidebarSelection.h"

#include <QTest>

using namespace kestro;

namespace {

// Sets every size the expected numbers depend on, so these tests don't rest on the defaults of
// SidebarConfig.
SidebarConfig shellSized(bool collapsed)
{
    SidebarConfig config;
    config.collapsedWidth = 80;
    config.expandedWidth = 270;
    config.iconSize = 40;
    config.itemMargin = 10;
    config.outerMargin = 4;
    config.initiallyCollapsed = collapsed;
    return config;
}

// Each action writes through the pointer, so the list behind it must outlive the entries. Pass -1
// as selected to mark none.
QList<CollapsibleItem> entries(int count, int selected, QList<int>* pressed)
{
    QList<CollapsibleItem> items;
    for (int i = 0; i < count; ++i)
        items.append(
            { QString::number(i), {}, {}, [pressed, i] { pressed->append(i); }, i == selected });
    return items;
}

} // namespace

class TestSidebarState : public QObject
{
    Q_OBJECT
private slots:
    void dragSettles_data()
    {
        QTest::addColumn<bool>("startCollapsed");
        QTest::addColumn<QList<qreal>>("moves");
        QTest::addColumn<qreal>("widthAtRelease");
        QTest::addColumn<qreal>("settlesAt"); // -1: rests where it is, no animation
        // Read right after dragEnd(), before any settling, so a panel about to open still counts
        // as collapsed here.
        QTest::addColumn<bool>("collapsedAfter");

        using M = QList<qreal>;
        QTest::newRow("collapsed, 40 right falls back")
            << true << M { 40 } << 120.0 << 80.0 << true;
        // 80 + 50 = 130, which is 50 above the narrow end and past the threshold of 47.5, so it
        // settles at 270.
        QTest::newRow("collapsed, 50 right opens") << true << M { 50 } << 130.0 << 270.0 << true;
        QTest::newRow("collapsed, 48 right just opens")
            << true << M { 48 } << 128.0 << 270.0 << true;
        // 270 - 40 = 230 is 150 above the narrow end, more than the 142.5 needed to stay open. The
        // next row ends at 220, only 140 above it, and closes.
        QTest::newRow("expanded, 40 left reopens") << false << M { -40 } << 230.0 << 270.0 << false;
        QTest::newRow("expanded, 50 left closes") << false << M { -50 } << 220.0 << 80.0 << false;
        // What counts is the width at release, not the furthest point: 80 + 100 - 60 = 120 falls
        // back although the drag had reached 180.
        QTest::newRow("collapsed, out and most of the way back")
            << true << M { 100, -60 } << 120.0 << 80.0 << true;
        // At either end there is nothing left to animate, so dragEnd() itself has to update the
        // state.
        QTest::newRow("collapsed, far right clamps and opens")
            << true << M { 150, 150 } << 270.0 << -1.0 << false;
        QTest::newRow("expanded, far left clamps and closes")
            << false << M { -500 } << 80.0 << -1.0 << true;
        QTest::newRow("collapsed, pushed left stays") << true << M { -30 } << 80.0 << -1.0 << true;
        QTest::newRow("expanded, pushed right stays")
            << false << M { 30 } << 270.0 << -1.0 << false;
    }
    void dragSettles()
    {
        QFETCH(bool, startCollapsed);
        QFETCH(QList<qreal>, moves);
        QFETCH(qreal, widthAtRelease);
        QFETCH(qreal, settlesAt);
        QFETCH(bool, collapsedAfter);

        SidebarGeometry geometry(shellSized(startCollapsed));
        for (qreal dx : moves) {
            geometry.dragUpdate(dx);
            QVERIFY(geometry.currentWidth() >= 80 && geometry.currentWidth() <= 270);
        }
        QCOMPARE(geometry.currentWidth(), widthAtRelease);
        const std::optional<qreal> target = geometry.dragEnd();
        // -1 can stand for "no target" because widths stay between 80 and 270.
        QCOMPARE(target.value_or(-1.0), settlesAt);
        QCOMPARE(geometry.isCollapsed(), collapsedAfter);

        // The settle's last tick decides the open or closed state.
        if (target) {
            geometry.setAnimatedWidth(*target);
            geometry.finishAnimation();
            QCOMPARE(geometry.isCollapsed(), *target == 80);
        }
    }

    void dragUpdateReportsOnlyRealChanges()
    {
        SidebarGeometry geometry(shellSized(true));
        // The result tells whether the width changed, not whether a move came in. A step that is
        // cut off entirely at a limit, such as 80 - 10, gives false.
        QVERIFY(!geometry.dragUpdate(0));
        QVERIFY(!geometry.dragUpdate(-10)); // already at the narrow end
        QVERIFY(geometry.dragUpdate(300));
        QCOMPARE(geometry.currentWidth(), 270.0);
        QVERIFY(!geometry.dragUpdate(5));
    }

    void labelsGrowInWithTheWidth_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<qreal>("fraction");
        QTest::addColumn<qreal>("offsetX");
        QTest::newRow("collapsed: invisible") << 80.0 << 0.0 << 0.0;
        // (175 - 80) / 190 = 0.5, and half of the full shift of 60 is 30. Opacity and scale share
        // the same fraction.
        QTest::newRow("halfway") << 175.0 << 0.5 << 30.0;
        QTest::newRow("expanded: full size, 60 right") << 270.0 << 1.0 << 60.0;
        QTest::newRow("overshooting tick held in range") << 300.0 << 1.0 << 60.0;
    }
    void labelsGrowInWithTheWidth()
    {
        QFETCH(qreal, width);
        QFETCH(qreal, fraction);
        QFETCH(qreal, offsetX);
        SidebarGeometry geometry(shellSized(true));
        geometry.setAnimatedWidth(width);
        const LabelPlacement placement = geometry.labelPlacement();
        QCOMPARE(placement.opacity, fraction);
        QCOMPARE(placement.scale, fraction);
        QCOMPARE(placement.offsetX, offsetX);
    }

    void derivedSizes()
    {
        SidebarGeometry geometry(shellSized(true));
        // The thresholds are a quarter and three quarters of the 190 between the two widths. A row
        // is 40 + 2 * 10 = 60, so row 3 starts at 180, and the body begins at 80 + 2 * 4 = 88.
        QCOMPARE(geometry.openThreshold(), 47.5);
        QCOMPARE(geometry.keepOpenThreshold(), 142.5);
        QCOMPARE(geometry.rowHeight(), 60.0);
        QCOMPARE(geometry.selectionOffsetY(3), 180.0);
        QCOMPARE(geometry.bodyInset(), 88.0);
    }

    void pressingRunsTheActionOnceAndMovesTheSelection()
    {
        QList<int> pressed;
        SidebarSelection selection;
        selection.setItems(entries(6, 0, &pressed));
        QCOMPARE(selection.selectedIndex(), 0);

        QVERIFY(selection.press(3));
        QCOMPARE(pressed, QList<int> { 3 });
        QCOMPARE(selection.selectedIndex(), 3);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(selection.items().at(i).selected, i == 3);

        // A press on the selected entry or outside 0 to 5 is refused: it returns false and runs no
        // action.
        QVERIFY(!selection.press(3));
        QVERIFY(!selection.press(-1));
        QVERIFY(!selection.press(6));
        QCOMPARE(pressed, QList<int> { 3 });
    }

    void anActionThatRebuildsTheListIsSafe()
    {
        QList<int> pressed;
        SidebarSelection selection;
        QList<CollapsibleItem> items = entries(3, 0, &pressed);
        // The action replaces the very list that holds it while it is still running, so press()
        // can't rely on its entry afterwards. A repeated run would show up as a second number in
        // pressed.
        items[2].onPressed = [&] {
            pressed.append(2);
            selection.setItems(entries(3, selection.selectedIndex(), &pressed));
        };
        selection.setItems(items);
        QVERIFY(selection.press(2));
        QCOMPARE(pressed, QList<int> { 2 });
        QCOMPARE(selection.selectedIndex(), 2);
    }

    void rebuildKeepsTheSelectionUnlessOneIsMarked()
    {
        QList<int> pressed;
        SidebarSelection selection;
        selection.setItems(entries(6, 0, &pressed));
        selection.press(4);
        selection.setItems(entries(6, -1, &pressed)); // fresh labels, nothing marked
        QCOMPARE(selection.selectedIndex(), 4);
        QVERIFY(selection.items().at(4).selected);
        // Index 4 no longer exists among three entries, so the selection moves to the last one, 2.
        selection.setItems(entries(3, -1, &pressed)); // shorter list
        QCOMPARE(selection.selectedIndex(), 2);
        // A marked entry wins over the kept selection.
        selection.setItems(entries(6, 1, &pressed));
        QCOMPARE(selection.selectedIndex(), 1);
    }
};

// Only a core application is created, so nothing in these tests may need a widget or a window.
QTEST_GUILESS_MAIN(TestSidebarState)
#include "tst_sidebar_state.moc"
