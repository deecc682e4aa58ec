/*
 * Drives a shown sidebar with mouse and language events and checks the resulting panel width,
 * labels, selection and callbacks. A Fixture holds the window with its four entries and logs the
 * callbacks that ran; a Pointer sends press, move and release to that window. Settling and the
 * selection slide run on the event loop, so a slot checks the immediate effects first and then
 * waits for the animation before checking the final value. The window has to be shown before a
 * Pointer is made from it.
 */
#include "l10n/S.h"
#include "locale/LanguageList.h"
#include "sidebar/CollapsibleContainer.h"
#include "sidebar/CollapsibleItemSelection.h"
#include "sidebar/CollapsibleItemWidget.h"
#include "sidebar/CollapsibleSidebar.h"

#include <QEvent>
#include <QTest>
#include <QWindow>

#include <memory>

using namespace kestro;

namespace {

// Real window events, so the implicit grab and the propagation from a row
// to the panel happen as they do under a pointer.
class Pointer
{
public:
    // windowHandle() is null until the widget has a native window, hence the need to show it
    // first. Positions are relative to that window; the sidebar is top-level, so its own
    // coordinates can be used as they are.
    explicit Pointer(QWidget* window)
        : m_window(window->windowHandle())
    {
    }
    void press(QPoint at)
    {
        m_at = at;
        QTest::mousePress(m_window, Qt::LeftButton, {}, m_at);
    }
    void moveBy(int dx, int steps)
    {
        // The division is between integers, so dx should be a multiple of steps: 50 in 5 steps is
        // five moves of 10, but 52 in 5 steps would also travel only 50.
        for (int i = 0; i < steps; ++i) {
            m_at.rx() += dx / steps;
            QTest::mouseMove(m_window, m_at);
        }
    }
    void moveTo(QPoint at)
    {
        m_at = at;
        QTest::mouseMove(m_window, m_at);
    }
    void release() { QTest::mouseRelease(m_window, Qt::LeftButton, {}, m_at); }
    void click(QPoint at)
    {
        press(at);
        release();
    }

private:
    QWindow* m_window;
    QPoint m_at;
};

// The entry callbacks capture this, so a Fixture has to stay at the address where it was built.
// The sidebar is the last member and is therefore destroyed first, while the list its callbacks
// write to still exists.
struct Fixture
{
    explicit Fixture(bool collapsed = true, int selected = 0)
    {
        config.initiallyCollapsed = collapsed;
        config.animationMilliseconds = 150; // the curve, not the length, is under test
        QList<CollapsibleItem> items;
        for (int i = 0; i < 4; ++i) {
            CollapsibleItem item { QStringLiteral("Entry %1").arg(i),
                                   {},
                                   QStringLiteral("%1").arg(i),
                                   [this, i] { pressed.append(i); },
                                   i == selected };
            items.append(item);
        }
        items[3].onPressed = nullptr; // an entry without an action
        sidebar = std::make_unique<CollapsibleSidebar>(config, items, new QWidget);
        sidebar->resize(800, 700);
        sidebar->show();
    }

    // Centre of row i, in the sidebar's coordinates.
    QPoint row(int i) const
    {
        // Read from the current layout on each call, so ask again after the panel has moved
        // instead of keeping the point.
        CollapsibleItemWidget* w = sidebar->itemWidget(i);
        return w->mapTo(sidebar.get(), w->rect().center());
    }

    SidebarConfig config;
    QList<int> pressed;
    std::unique_ptr<CollapsibleSidebar> sidebar;
};

} // namespace

class TestCollapsibleSidebar : public QObject
{
    Q_OBJECT
private slots:
    void dragSettlesTheRealPanel_data()
    {
        QTest::addColumn<bool>("startCollapsed");
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("finalWidth");
        // The two widths are 190 apart and the tipping point lies a quarter of that, 47.5, from
        // the starting end. A drag of 40 therefore falls back and one of 50 goes through, in
        // either direction.
        QTest::newRow("collapsed, 40 right") << true << 40 << 80;
        QTest::newRow("collapsed, 50 right") << true << 50 << 270;
        QTest::newRow("expanded, 40 left") << false << -40 << 270;
        QTest::newRow("expanded, 50 left") << false << -50 << 80;
        QTest::newRow("collapsed, far right") << true << 400 << 270;
    }
    void dragSettlesTheRealPanel()
    {
        QFETCH(bool, startCollapsed);
        QFETCH(int, dx);
        QFETCH(int, finalWidth);
        Fixture f(startCollapsed);
        QVERIFY(QTest::qWaitForWindowExposed(f.sidebar.get()));
        QCOMPARE(f.sidebar->panel()->width(), startCollapsed ? 80 : 270);

        Pointer pointer(f.sidebar.get());
        pointer.press(f.row(1)); // a drag may start on an entry
        pointer.moveBy(dx, 5);
        // Until the release the panel follows the pointer one to one within its limits: 80 + 40
        // gives 120, while 80 + 400 is cut to 270.
        QCOMPARE(f.sidebar->panel()->width(), qBound(80, (startCollapsed ? 80 : 270) + dx, 270));
        pointer.release();

        QTRY_VERIFY(!f.sidebar->isAnimating());
        QCOMPARE(f.sidebar->panel()->width(), finalWidth);
        QCOMPARE(f.sidebar->geometryState().isCollapsed(), finalWidth == 80);
        QCOMPARE(f.sidebar->itemWidget(0)->labelPlacement().opacity, finalWidth == 80 ? 0.0 : 1.0);
        // The page keeps its left edge at 88 in both states, so an expanded panel of 270 lies over
        // part of it instead of pushing it aside.
        QCOMPARE(f.sidebar->body()->geometry(), QRect(88, 0, 800 - 88, 700));
        QVERIFY2(f.pressed.isEmpty(), "a drag is not a click");
    }

    // The panel is named for assistive technology in the interface language.
    void panelNameFollowsTheLanguage_data()
    {
        QTest::addColumn<int>("language");
        for (int i = 0; i < LanguageList::kCount; ++i)
            QTest::newRow(qPrintable(LanguageList::localeAt(i).toString())) << i;
    }
    void panelNameFollowsTheLanguage()
    {
        QFETCH(int, language);
        Fixture f;
        // The loaded language is shared by the whole process, not owned by the Fixture.
        S::load(LanguageList::localeAt(language));
        QEvent change(QEvent::LanguageChange);
        // sendEvent() delivers before it returns, so the new name can be read on the next line
        // without waiting.
        QCoreApplication::sendEvent(f.sidebar.get(), &change);
        const QString name = f.sidebar->panel()->accessibleName();
        const QString expected = S::current().Navigation();
        // Back to the first language before any check, because a failing QCOMPARE returns from the
        // slot at once and would leave the later slots in the wrong language.
        S::load(LanguageList::localeAt(0));
        QCOMPARE(name, expected);
        QVERIFY(!name.isEmpty());
        // Comparing with the first language's text catches a panel that kept its old name.
        if (language != 0)
            QVERIFY(name != S::current().Navigation());
    }

    void panelColourShowsBehindTheEntries()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(f.sidebar.get()));
        const QImage image = f.sidebar->panel()->grab().toImage();
        // Below the last row, inside the scrolling column.
        const QPoint empty(f.sidebar->panel()->width() / 2, 10 + 5 * 60);
        // The grabbed image is in device pixels and the point in logical ones. At a ratio of 2,
        // the point (40, 310) is read at (80, 620).
        QCOMPARE(image.pixelColor(empty * image.devicePixelRatio()), f.config.background);
    }

    void widthStaysInRangeWhileSettling()
    {
        Fixture f;
        f.sidebar->animateTo(270);
        while (f.sidebar->isAnimating()) {
            const int w = f.sidebar->panel()->width();
            QVERIFY(w >= 80 && w <= 270);
            const qreal opacity = f.sidebar->itemWidget(0)->labelPlacement().opacity;
            QVERIFY(opacity >= 0 && opacity <= 1);
            // Besides spacing out the samples, the wait runs the event loop that advances the
            // animation; without it this loop would not end.
            QTest::qWait(10);
        }
        QCOMPARE(f.sidebar->panel()->width(), 270);
        QVERIFY(!f.sidebar->geometryState().isCollapsed());
    }

    void clickingAnEntrySelectsItOnce()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(f.sidebar.get()));
        Pointer pointer(f.sidebar.get());

        pointer.click(f.row(2));
        QCOMPARE(f.pressed, QList<int> { 2 });
        QCOMPARE(f.sidebar->selectedIndex(), 2);
        QVERIFY(f.sidebar->itemWidget(2)->isSelected());
        QVERIFY(!f.sidebar->itemWidget(0)->isSelected());
        // The target jumps at once to row 2 at 60 per row, 2 * 60 = 120, while offsetY() reaches
        // it only when the slide is over.
        QCOMPARE(f.sidebar->selectionBox()->targetOffsetY(), 120.0);
        QTRY_VERIFY(!f.sidebar->selectionBox()->isAnimating());
        QCOMPARE(f.sidebar->selectionBox()->offsetY(), 120.0);

        // Pressing the entry that is already selected must neither run its action again nor
        // restart the slide.
        pointer.click(f.row(2));
        QCOMPARE(f.pressed, QList<int> { 2 });
        QVERIFY(!f.sidebar->selectionBox()->isAnimating());
        QCOMPARE(f.sidebar->panel()->width(), 80); // a click does not open the panel
    }

    void aClickWhileSettlingDoesNotTurnItBack()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(f.sidebar.get()));
        Pointer pointer(f.sidebar.get());
        pointer.press(f.row(1));
        // 60 right gives a width of 140, past the tipping point, so the release starts a settle
        // towards 270.
        pointer.moveBy(60, 3);
        pointer.release();
        QVERIFY(f.sidebar->isAnimating()); // settling open

        // This press lands in mid-settle and has no movement. It must count as a click, yet not be
        // taken as a drag that ends at the current width and picks a new direction.
        pointer.click(f.row(1));
        QCOMPARE(f.pressed, QList<int> { 1 });
        QTRY_VERIFY(!f.sidebar->isAnimating());
        QCOMPARE(f.sidebar->panel()->width(), 270);
        QVERIFY(!f.sidebar->geometryState().isCollapsed());
    }

    void selectionBoxSlidesFromThePreviousTarget()
    {
        QWidget column;
        column.resize(60, 400);
        // The box is a child of column but lives on the stack, so it must be declared after it: it
        // is then destroyed first and leaves its parent before the parent deletes its children.
        CollapsibleItemSelection box(60, Qt::gray, 200, QEasingCurve::Linear, &column);
        QCOMPARE(box.geometry(), column.rect());
        box.setOffsetY(60);
        QTRY_VERIFY(box.offsetY() > 0 && box.offsetY() < 60); // mid-slide
        box.setOffsetY(180);
        // A new target in mid-slide starts from the previous target, not from the point reached:
        // the box jumps to 60 and slides on from there to 180.
        QCOMPARE(box.offsetY(), 60.0);
        QTRY_COMPARE(box.offsetY(), 180.0);
        QVERIFY(!box.isAnimating());
        box.setOffsetY(180);
        QVERIFY(!box.isAnimating());
    }

    void hoverUnderlinesEntriesWithAnAction()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(f.sidebar.get()));
        Pointer pointer(f.sidebar.get());
        QCOMPARE(f.sidebar->itemWidget(1)->cursor().shape(), Qt::PointingHandCursor);

        pointer.moveTo(f.row(1));
        QTRY_VERIFY(f.sidebar->itemWidget(1)->isUnderlined());
        pointer.moveTo(QPoint(400, 300)); // over the page
        QTRY_VERIFY(!f.sidebar->itemWidget(1)->isUnderlined());
        pointer.moveTo(f.row(3));
        // QTRY_VERIFY would pass at once here, since the row starts without an underline. The
        // fixed wait gives a wrong underline time to appear.
        QTest::qWait(20);
        QVERIFY(!f.sidebar->itemWidget(3)->isUnderlined());
    }

    void newEntriesKeepWidthStateAndSelection()
    {
        Fixture f(false, 1);
        // Moves the selection away from entry 1, which the Fixture marked, so that keeping it can
        // be told apart from returning to the initial one.
        f.sidebar->pressItem(2);
        QList<CollapsibleItem> relabelled = f.sidebar->items();
        for (CollapsibleItem& item : relabelled) {
            item.label.prepend(u'*');
            // With no entry marked, the new list says nothing about the selection, and index 2 can
            // only come from the sidebar's own state.
            item.selected = false;
        }
        f.sidebar->setItems(relabelled);
        QCOMPARE(f.sidebar->selectedIndex(), 2);
        QCOMPARE(f.sidebar->panel()->width(), 270);
        QVERIFY(!f.sidebar->geometryState().isCollapsed());
        QCOMPARE(f.sidebar->itemWidget(0)->label(), QStringLiteral("*Entry 0"));
        QCOMPARE(f.sidebar->itemWidget(0)->accessibleName(), QStringLiteral("*Entry 0"));
        QVERIFY(f.sidebar->itemWidget(2)->isSelected());
    }
};

QTEST_MAIN(TestCollapsibleSidebar)
#include "tst_collapsible_sidebar.moc"
