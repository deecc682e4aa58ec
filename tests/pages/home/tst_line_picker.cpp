/*
 * Drives the home screen's line picker with synthetic mouse and key events and checks what it
 * draws, selects and reloads. PickerHost puts the panel in a shown window over a HomeRig; lines go
 * in through loadLines(), and results are read back from the list, the selected line and the rig's
 * call counters. Row painting, type labels and the pull gesture are also tested on their own,
 * without a panel. Effects due at once are compared directly, while later ones are polled with the
 * QTRY_ macros.
 */
#include "HomeRig.h"

#include "connection/lines/LineListModel.h"
#include "l10n/S.h"
#include "pages/home/FlagImages.h"
#include "pages/home/LineListView.h"
#include "pages/home/LinePickerPanel.h"
#include "pages/home/LineRowDelegate.h"
#include "pages/home/LineTypeLabel.h"
#include "pages/home/PullToRefresh.h"
#include "widgets/Theme.h"

#include <QAbstractItemModelTester>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QToolButton>

using namespace kestro;
using namespace kestro::test;

namespace {

// The tests address these rows by position: 1 is jp-1, 2 is sg-1 and 3 is xx-1, so a new entry
// belongs at the end, and the row count of 5 has to follow. The fourth argument runs through 1, 2,
// 3, 0 and absent, the last through true, false and absent.
QList<Line> sampleLines()
{
    return {
        HomeRig::line(QStringLiteral("us-1"), QStringLiteral("United States"), QStringLiteral("US"),
                      1, true),
        HomeRig::line(QStringLiteral("jp-1"), QStringLiteral("Japan · Tokyo"), QStringLiteral("JP"),
                      2, true),
        HomeRig::line(QStringLiteral("sg-1"), QStringLiteral("Singapore"), QStringLiteral("SG"), 3,
                      false),
        HomeRig::line(QStringLiteral("xx-1"), QStringLiteral("Nowhere"), QStringLiteral("XX"), 0,
                      std::nullopt),
        HomeRig::line(QStringLiteral("hk-1"), QString(), QString(), std::nullopt, true),
    };
}

// The picker over its own host widget, the way the home screen holds it.
struct PickerHost
{
    // host is declared before panel, so it is already constructed when its address is passed here.
    // The rig has to outlive this object, which the tests ensure by declaring it first.
    PickerHost(HomeRig& rig)
        : panel(new LinePickerPanel(rig.state.lines(), &rig.context, &host))
    {
        host.resize(800, 600);
        host.show();
    }

    QWidget host;
    LinePickerPanel* panel;
};

// Presses, drags by `dy` in steps and releases on the list's viewport.
void drag(LineListView& list, QPoint from, int dy)
{
    QWidget* viewport = list.viewport();
    // sendEvent() delivers at once, so the list has handled the whole gesture when drag() returns
    // and the caller can compare straight away.
    const auto send = [viewport](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton, buttons, {});
        QCoreApplication::sendEvent(viewport, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    // Multiplying before dividing makes the last move land exactly on dy: 90 gives 22, 45, 67 and
    // 90, while 90 / 4 * 4 would stop at 88.
    for (int step = 1; step <= 4; ++step)
        send(QEvent::MouseMove, from + QPoint(0, dy * step / 4), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, from + QPoint(0, dy), Qt::NoButton);
}

} // namespace

// The preferences live as long as the test object and are reset before each test function and data
// row; rigs and pickers are locals of the tests.
class TestLinePicker : public QObject
{
    Q_OBJECT
private:
    TestPreferences m_prefs;

private slots:
    void init() { m_prefs.reset(); }

    void modelAndDelegateRows()
    {
        HomeRig rig(m_prefs);
        // Attached before the lines are loaded, so it also watches the model's change signals
        // during the load; a broken model contract then fails this test.
        QAbstractItemModelTester tester(&rig.state.lines().model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        PickerHost picker(rig);
        QVERIFY(rig.loadLines(m_prefs, sampleLines()));
        QCoro::waitFor(rig.state.lines().selectLine(QStringLiteral("jp-1"), QStringLiteral("x")));

        LineListView& list = picker.panel->listView();
        QCOMPARE(list.model()->rowCount(), 5);
        const QStyleOptionViewItem option;
        for (int row = 0; row < list.model()->rowCount(); ++row) {
            const QModelIndex index = list.model()->index(row, 0);
            const QSize hint = list.itemDelegate()->sizeHint(option, index);
            QCOMPARE(hint.height(), LineRowDelegate::kRowHeight);
            // Room for the padding, flag, name and the trailing icons at least.
            const int name = QFontMetrics(customDarkTheme().font(LineRowDelegate::kNamePixelSize))
                                 .horizontalAdvance(index.data(LineListModel::NameRole).toString());
            // The 20 is the flag's width, as flagBox() gives it. This is a lower bound, so the
            // delegate may ask for more. The fifth row has no name and needs just the fixed parts.
            QVERIFY(hint.width() >= 2 * LineRowDelegate::kPadding + 20 + name
                        + LineRowDelegate::kStateIconSize + LineRowDelegate::kMarkSize);
        }
        // A longer name asks for more room.
        const QModelIndex longName = list.model()->index(1, 0);
        const QModelIndex shortName = list.model()->index(3, 0);
        QVERIFY(list.itemDelegate()->sizeHint(option, longName).width()
                > list.itemDelegate()->sizeHint(option, shortName).width());
    }

    void flagDrawnOnlyWhenOneExists_data()
    {
        QTest::addColumn<QString>("country");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("US") << QStringLiteral("US") << true;
        QTest::newRow("lower-case jp") << QStringLiteral("jp") << true;
        QTest::newRow("unknown code") << QStringLiteral("XX") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("path-like") << QStringLiteral("../us") << false;
    }
    void flagDrawnOnlyWhenOneExists()
    {
        QFETCH(QString, country);
        QFETCH(bool, drawn);
        HomeRig rig(m_prefs);
        QVERIFY(rig.loadLines(
            m_prefs,
            { HomeRig::line(QStringLiteral("a"), QStringLiteral("A"), country, 0, true) }));
        QCOMPARE(FlagImages::has(country), drawn);

        QImage image(300, LineRowDelegate::kRowHeight, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The inner block destroys the painter before the image is read.
            QPainter painter(&image);
            QStyleOptionViewItem option;
            option.rect = image.rect();
            LineRowDelegate().paint(&painter, option, rig.state.lines().model().index(0, 0));
        }
        const QRect flag = LineRowDelegate::flagBox(image.rect());
        QCOMPARE(flag.size(), QSize(20, 15));
        int painted = 0;
        for (int y = flag.top(); y <= flag.bottom(); ++y) {
            for (int x = flag.left(); x <= flag.right(); ++x)
                painted += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        }
        // More than half of 20 * 15 = 300 pixels, so over 150, counts as a flag and leaves room
        // for transparent parts. Without a flag this check would still pass with 150 stray pixels,
        // so the next one asks for exactly none.
        QCOMPARE(painted > flag.width() * flag.height() / 2, drawn);
        if (!drawn)
            QCOMPARE(painted, 0);
    }

    void typeLabels_data()
    {
        // A QVariant because a line may have no type: an invalid variant, 0 and 7 give the same
        // empty label, with no text, an invalid colour and size 0.
        QTest::addColumn<QVariant>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("size");
        QTest::newRow("0 none") << QVariant(0) << QString() << QColor() << 0;
        QTest::newRow("1 D") << QVariant(1) << QStringLiteral("D") << QColor(0x69, 0xF0, 0xAE)
                             << 12;
        QTest::newRow("2 E") << QVariant(2) << QStringLiteral("E") << QColor(0x44, 0x8A, 0xFF)
                             << 11;
        QTest::newRow("3 same as 2")
            << QVariant(3) << QStringLiteral("E") << QColor(0x44, 0x8A, 0xFF) << 11;
        QTest::newRow("absent") << QVariant() << QString() << QColor() << 0;
        QTest::newRow("out of range") << QVariant(7) << QString() << QColor() << 0;
    }
    void typeLabels()
    {
        QFETCH(QVariant, type);
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        QFETCH(int, size);
        const LineTypeLabel label = typeLabelFor(type);
        QCOMPARE(label.text, text);
        QCOMPARE(label.colour, colour);
        QCOMPARE(label.pixelSize, size);
    }

    void clickingRowSelectsItAndCloses()
    {
        HomeRig rig(m_prefs);
        PickerHost picker(rig);
        QVERIFY(rig.loadLines(m_prefs, sampleLines()));
        picker.panel->openPanel();
        QVERIFY(picker.panel->isOpen());
        // isOpen() turns true at once, but the sheet needs time to reach its place, and a click on
        // a row before that could miss. Its left edge ends at 800 - kWidth, flush with the host's
        // right side.
        QTRY_COMPARE(picker.panel->sheetLeft(), picker.host.width() - LinePickerPanel::kWidth);
        QCOMPARE(picker.panel->listView().width(), LinePickerPanel::kWidth);

        LineListView& list = picker.panel->listView();
        const QRect row = list.visualRect(list.model()->index(2, 0));
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, row.center());

        // The panel counts as closed within the click itself; the selection and the hiding may
        // come later and are polled.
        QVERIFY(!picker.panel->isOpen());
        QTRY_VERIFY(rig.state.lines().selected().has_value());
        QCOMPARE(rig.state.lines().selected()->lid, QStringLiteral("sg-1"));
        QCOMPARE(rig.state.lines().selected()->name, QStringLiteral("Singapore"));
        QTRY_VERIFY(!picker.panel->isVisible());
        // A different line connects through it.
        QTRY_COMPARE(rig.service->requests.size(), 1);
        QCOMPARE(rig.service->requests.first().lid, QStringLiteral("sg-1"));
    }

    void clickBesideSheetCloses()
    {
        HomeRig rig(m_prefs);
        PickerHost picker(rig);
        picker.panel->openPanel();
        QTRY_COMPARE(picker.panel->sheetLeft(), picker.host.width() - LinePickerPanel::kWidth);
        // With the host 800 wide, x = 20 lies beside the sheet as long as kWidth stays under 780.
        QTest::mouseClick(picker.panel, Qt::LeftButton, {}, QPoint(20, 300));
        QVERIFY(!picker.panel->isOpen());
        QTRY_VERIFY(!picker.panel->isVisible());
        QVERIFY(!rig.state.lines().selected().has_value());
    }

    // No row looks chosen (current, with the focus mark) until one is; the
    // keyboard still starts at the top, and a chosen line is where it starts.
    void onlyTheChosenRowIsCurrent_data()
    {
        QTest::addColumn<QString>("chosen"); // empty: none
        QTest::addColumn<int>("current"); // -1: none
        QTest::newRow("nothing chosen") << QString() << -1;
        QTest::newRow("third line chosen") << QStringLiteral("sg-1") << 2;
    }
    void onlyTheChosenRowIsCurrent()
    {
        QFETCH(QString, chosen);
        QFETCH(int, current);
        HomeRig rig(m_prefs);
        PickerHost picker(rig);
        // A widget gets keyboard focus only in an active window; without this wait the hasFocus()
        // checks below could time out.
        QVERIFY(QTest::qWaitForWindowActive(&picker.host));
        QVERIFY(rig.loadLines(m_prefs, sampleLines()));
        if (!chosen.isEmpty())
            QCoro::waitFor(rig.state.lines().selectLine(chosen, QStringLiteral("x")));

        LineListView& list = picker.panel->listView();
        picker.panel->openPanel();
        QTRY_VERIFY(list.hasFocus());
        QCOMPARE(list.currentIndex().row(), current);
        // Nothing drawn as focused either: the first row looks like the last.
        QTRY_COMPARE(picker.panel->sheetLeft(), picker.host.width() - LinePickerPanel::kWidth);
        if (current < 0) {
            const QRect first = list.visualRect(list.model()->index(0, 0));
            // The first row is grabbed with the list focused and again after focus moves to the
            // panel; equal images mean that focus leaves no mark on it.
            const QImage focused = list.viewport()->grab(first).toImage();
            picker.panel->setFocus();
            QTRY_VERIFY(!list.hasFocus());
            QCOMPARE(list.viewport()->grab(first).toImage(), focused);
            list.setFocus();
            QTRY_VERIFY(list.hasFocus());
        }

        QTest::keyClick(&list, Qt::Key_Down);
        QCOMPARE(list.currentIndex().row(), current < 0 ? 0 : current + 1);

        // Closed and opened again with nothing chosen: no leftover current row.
        if (current < 0) {
            // The Down key made row 0 current, so reopening has something to clear. Waiting until
            // the panel is hidden makes this a full close.
            picker.panel->closePanel();
            QTRY_VERIFY(!picker.panel->isVisible());
            picker.panel->openPanel();
            QTRY_VERIFY(list.hasFocus());
            QVERIFY(!list.currentIndex().isValid());
        }
    }

    void refreshButtonShowsBusyAndReloads()
    {
        HomeRig rig(m_prefs);
        PickerHost picker(rig);
        QVERIFY(rig.loadLines(m_prefs, sampleLines()));
        picker.panel->openPanel();
        const int before = rig.service->linesCalls;
        QTest::mouseClick(&picker.panel->refreshButton(), Qt::LeftButton);
        // Compared without waiting: the indicator has to appear within the click, while the
        // service call may come later.
        QCOMPARE(rig.context.busyShown, 1);
        QTRY_COMPARE(rig.service->linesCalls, before + 1);
        QVERIFY(picker.panel->isOpen());
    }

    void refreshAfterSignOutLeavesNoIndicatorBehind()
    {
        HomeRig rig(m_prefs);
        PickerHost picker(rig);
        QVERIFY(rig.loadLines(m_prefs, sampleLines()));
        picker.panel->openPanel();
        // The token was dropped (a 1002 answer, or a sign-out on another page).
        QCoro::waitFor(m_prefs.store().remove(PrefKeys::pref_api_user_token));
        const int before = rig.service->linesCalls;
        QTest::mouseClick(&picker.panel->refreshButton(), Qt::LeftButton);
        QCOMPARE(rig.context.busyShown, 1);
        // Once the indicator is hidden the reload is over, so the unchanged call count below means
        // that no call was made, not that one is still to come. The five rows stay although the
        // token is gone.
        QTRY_COMPARE(rig.context.busyHidden, 1);
        QCOMPARE(rig.service->linesCalls, before);
        QCOMPARE(rig.state.lines().model().rowCount(), sampleLines().size());
    }

    // A reload the user starts keeps the indicator while the service has
    // not answered, across turns of the event loop, and ends it with the
    // answer; closing the picker meanwhile changes neither.
    void reloadHoldsBusyWhileTheCallIsOut_data()
    {
        QTest::addColumn<bool>("pull");
        QTest::addColumn<bool>("closeMeanwhile");
        QTest::newRow("refresh button") << false << false;
        QTest::newRow("pull") << true << false;
        QTest::newRow("refresh button, picker closed") << false << true;
    }
    void reloadHoldsBusyWhileTheCallIsOut()
    {
        QFETCH(bool, pull);
        QFETCH(bool, closeMeanwhile);
        HomeRig rig(m_prefs);
        PickerHost picker(rig);
        QVERIFY(rig.loadLines(m_prefs, sampleLines()));
        picker.panel->openPanel();
        // Held after the load, so the gate stops just the reload's call; waiting() counts the
        // calls stuck at it.
        rig.service->linesGate.hold();

        if (pull)
            drag(picker.panel->listView(), QPoint(100, 10), 90);
        else
            QTest::mouseClick(&picker.panel->refreshButton(), Qt::LeftButton);
        QTRY_COMPARE(rig.service->linesGate.waiting(), 1);
        if (closeMeanwhile)
            picker.panel->closePanel();
        // Gives a wrongly early hide the time to happen; the counts below could otherwise pass by
        // being read too soon.
        QTest::qWait(50);
        QCOMPARE(rig.context.busyShown, 1);
        QCOMPARE(rig.context.busyHidden, 0);

        rig.service->linesGate.release();
        QTRY_COMPARE(rig.context.busyHidden, 1);
        QCOMPARE(rig.context.busyShown, 1);
    }

    void pullGesture_data()
    {
        QTest::addColumn<bool>("atTop");
        // The press is at 100, so a position of 160 is a pull of 60 px, which refreshes, and 159
        // falls one short. The last position decides, not the furthest: 200 followed by 140 ends
        // at 40 px and does nothing.
        QTest::addColumn<QList<double>>("moves"); // pointer positions after a press at 100
        QTest::addColumn<bool>("refresh");
        QTest::newRow("click") << true << QList<double> {} << false;
        QTest::newRow("jitter") << true << QList<double> { 104 } << false;
        QTest::newRow("59 px") << true << QList<double> { 130, 159 } << false;
        QTest::newRow("60 px") << true << QList<double> { 130, 160 } << true;
        QTest::newRow("far") << true << QList<double> { 150, 300 } << true;
        QTest::newRow("far, then back") << true << QList<double> { 200, 140 } << false;
        QTest::newRow("upwards") << true << QList<double> { 40 } << false;
        QTest::newRow("list scrolled down") << false << QList<double> { 200 } << false;
    }
    void pullGesture()
    {
        QFETCH(bool, atTop);
        QFETCH(QList<double>, moves);
        QFETCH(bool, refresh);
        PullToRefresh pull;
        pull.press(100, atTop);
        for (const double y : moves)
            pull.move(y);
        // release() both answers and ends the gesture, so isPulling() is false after it, also for
        // a plain click with no moves.
        QCOMPARE(pull.release(), refresh);
        QVERIFY(!pull.isPulling());
    }

    // On the real list: a long pull reloads behind the busy indicator, which
    // stays for the reload's life (the strip itself springs shut at once),
    // and chooses no row; a short one does neither; an empty list can be
    // pulled.
    void pullingListReloads_data()
    {
        // reloads is the expected count of service calls, indicators shown and indicators hidden
        // alike. A drag of 90 px is past the 60 px threshold, and 40 px is short of it.
        QTest::addColumn<bool>("withLines");
        QTest::addColumn<int>("dy");
        QTest::addColumn<int>("reloads");
        QTest::newRow("long pull") << true << 90 << 1;
        QTest::newRow("short pull") << true << 40 << 0;
        QTest::newRow("empty list") << false << 90 << 1;
    }
    void pullingListReloads()
    {
        QFETCH(bool, withLines);
        QFETCH(int, dy);
        QFETCH(int, reloads);
        HomeRig rig(m_prefs);
        PickerHost picker(rig);
        // The empty list still needs a token: without one a refresh ends before it calls the
        // service, as refreshAfterSignOutLeavesNoIndicatorBehind() shows.
        if (withLines)
            QVERIFY(rig.loadLines(m_prefs, sampleLines()));
        else
            HomeRig::signIn(m_prefs);
        picker.panel->openPanel();
        const int before = rig.service->linesCalls;

        drag(picker.panel->listView(), QPoint(100, 10), dy);

        QCOMPARE(rig.context.busyShown, reloads);
        QTRY_COMPARE(rig.service->linesCalls - before, reloads);
        QTRY_COMPARE(rig.context.busyHidden, reloads);
        // For the short pull the polls above compare 0 with 0 and pass at once, so a late reload
        // gets 50 ms to show itself. For the long ones this catches a second reload.
        QTest::qWait(50);
        QCOMPARE(rig.service->linesCalls - before, reloads);
        QCOMPARE(rig.context.busyShown, reloads);
        QVERIFY(picker.panel->isOpen());
        // The drag begins near the top of the list, where a row lies when lines are loaded, and
        // its release must not count as a click on that row.
        QVERIFY(!rig.state.lines().selected().has_value());
    }
};

QTEST_MAIN(TestLinePicker)
#include "tst_line_picker.moc"
