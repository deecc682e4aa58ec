/*
 * Checks how the tray icon turns presses into actions, what its menu holds and which pictures it
 * shows. The press rules are tested twice: as a plain function of system, button and elapsed time,
 * then through a live ShellTray whose time is the clock in FakeSystemFacts, moved by hand. The
 * tray is never handed those facts, so each test that builds one creates them first. Later tests
 * attach a ConnectionStatus with follow() and compare icon, tooltip and connect entry with it
 * after each new state.
 */
#include "app/shell/ShellTray.h"
#include "connection/ConnectionStatus.h"
#include "event/AppConfig.h"
#include "event/EventBus.h"
#include "event/model/ExitAppEvent.h"
#include "l10n/S.h"
#include "platform/TrayPress.h"
#include "support/FakeSystemFacts.h"
#include "widgets/BundledImage.h"
#include "widgets/TrayStateIcon.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

using namespace kestro;
using namespace kestro::test;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(kestro::OsKind)
Q_DECLARE_METATYPE(kestro::TrayButton)
Q_DECLARE_METATYPE(kestro::TrayAction)
Q_DECLARE_METATYPE(QSystemTrayIcon::ActivationReason)

class TestTray : public QObject
{
    Q_OBJECT
private slots:
    // Times are in microseconds, so that rows can sit on either side of the 1.5 ms limit. Rows
    // that expect None because of the system or button use 900000, which is 0.9 s, so the limit
    // can't be what stops them.
    void pressAction_data()
    {
        QTest::addColumn<OsKind>("os");
        QTest::addColumn<TrayButton>("button");
        QTest::addColumn<qint64>("sinceLastMicros");
        QTest::addColumn<TrayAction>("action");

        const auto L = TrayButton::Left;
        const auto R = TrayButton::Right;
        QTest::newRow("macOS left opens the menu")
            << OsKind::MacOS << L << 2000ll << TrayAction::PopUpMenu;
        QTest::newRow("macOS left just after 1.5 ms")
            << OsKind::MacOS << L << 1501ll << TrayAction::PopUpMenu;
        // The limit is inclusive: 1500 is still a repeat, while 1501 in the row above is a new
        // press.
        QTest::newRow("macOS left at 1.5 ms is a repeat")
            << OsKind::MacOS << L << 1500ll << TrayAction::None;
        QTest::newRow("macOS left repeat") << OsKind::MacOS << L << 200ll << TrayAction::None;
        QTest::newRow("macOS right does nothing")
            << OsKind::MacOS << R << 900000ll << TrayAction::None;
        QTest::newRow("Windows left shows the window")
            << OsKind::Windows << L << 5000ll << TrayAction::ShowWindow;
        // Only presses that open the menu are held to the limit; 10 microseconds after the last
        // press, this one still asks for the window.
        QTest::newRow("Windows left repeat still shows")
            << OsKind::Windows << L << 10ll << TrayAction::ShowWindow;
        QTest::newRow("Windows right opens the menu")
            << OsKind::Windows << R << 2000ll << TrayAction::PopUpMenu;
        QTest::newRow("Windows right at 1.5 ms is a repeat")
            << OsKind::Windows << R << 1500ll << TrayAction::None;
        QTest::newRow("Linux left") << OsKind::Linux << L << 900000ll << TrayAction::None;
        QTest::newRow("Linux right (the tray's own menu)")
            << OsKind::Linux << R << 900000ll << TrayAction::None;
    }
    void pressAction()
    {
        QFETCH(OsKind, os);
        QFETCH(TrayButton, button);
        QFETCH(qint64, sinceLastMicros);
        QFETCH(TrayAction, action);
        QCOMPARE(trayPressAction(os, button, std::chrono::microseconds(sinceLastMicros)), action);
    }

    void quickRepeatedPressesOpenTheMenuOnce_data()
    {
        QTest::addColumn<OsKind>("os");
        QTest::addColumn<TrayButton>("button");
        QTest::newRow("macOS left") << OsKind::MacOS << TrayButton::Left;
        QTest::newRow("Windows right") << OsKind::Windows << TrayButton::Right;
    }
    // The tray is created at 0 ms and pressed at 2, 3, 4 and 6 ms. The gaps are 2, 1, 1 and 2 ms,
    // so with a limit of 1.5 ms the first and last press open the menu and the two between do
    // nothing.
    void quickRepeatedPressesOpenTheMenuOnce()
    {
        QFETCH(OsKind, os);
        QFETCH(TrayButton, button);
        FakeSystemFacts facts;
        facts.osKind = os;
        ShellTray tray(os);

        facts.clock += 2ms;
        QCOMPARE(tray.press(button), TrayAction::PopUpMenu);
        facts.clock += 1ms;
        QCOMPARE(tray.press(button), TrayAction::None);
        // Each press restarts the interval, not just the ones that acted.
        facts.clock += 1ms;
        // This is 2 ms after the press that opened the menu but 1 ms after the ignored one. Were
        // time kept only for presses that acted, the menu would open again here.
        QCOMPARE(tray.press(button), TrayAction::None);
        facts.clock += 2ms;
        QCOMPARE(tray.press(button), TrayAction::PopUpMenu);
    }

    // A new tray counts its interval from creation, as if pressed then. That is why the other
    // tests move the clock by 2 ms before the first press they expect to work.
    void aPressRightAfterCreationIsARepeat()
    {
        FakeSystemFacts facts;
        ShellTray tray(OsKind::MacOS);
        facts.clock += 1ms;
        QCOMPARE(tray.press(TrayButton::Left), TrayAction::None);
    }

    void menuItems()
    {
        FakeSystemFacts facts;
        ShellTray tray(OsKind::Linux);
        tray.refresh();
        QList<QAction*> shown;
        for (QAction* action : tray.menu().actions())
            if (action->isVisible())
                shown << action;
        // Without a connection to follow, no connect entry.
        QCOMPARE(shown, (QList<QAction*> { tray.openAction(), tray.exitAction() }));
        QCOMPARE(tray.openAction()->text(), S::current().Open_the_main_panel());
        QCOMPARE(tray.exitAction()->text(), S::current().exit());
        QVERIFY(tray.openAction()->isEnabled() && tray.exitAction()->isEnabled());
        QCOMPARE(tray.icon().toolTip(), S::current().app_name());
        QVERIFY(!tray.icon().icon().isNull());
        QCOMPARE(tray.icon().contextMenu(), &tray.menu());

        QSignalSpy show(&tray, &ShellTray::showWindowRequested);
        tray.openAction()->trigger();
        QCOMPARE(show.count(), 1);

        int exits = 0;
        QObject context;
        AppConfig::GLOBAL_EVENT_BUS().on<ExitAppEvent>(&context,
                                                       [&](const ExitAppEvent&) { ++exits; });
        tray.exitAction()->trigger();
        // Runs the event loop until the count is right, so the test holds whether the bus delivers
        // at once or later.
        QTRY_COMPARE(exits, 1);
        QCOMPARE(show.count(), 1);
    }

    // The rules of pressAction, reached from Qt's activation reasons: Trigger acts as the left
    // button and Context as the right.
    void activationsReachTheirActions_data()
    {
        QTest::addColumn<OsKind>("os");
        QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
        QTest::addColumn<TrayAction>("action");
        using R = QSystemTrayIcon;
        QTest::newRow("macOS click") << OsKind::MacOS << R::Trigger << TrayAction::PopUpMenu;
        QTest::newRow("macOS context") << OsKind::MacOS << R::Context << TrayAction::None;
        QTest::newRow("Windows click") << OsKind::Windows << R::Trigger << TrayAction::ShowWindow;
        QTest::newRow("Windows context") << OsKind::Windows << R::Context << TrayAction::PopUpMenu;
        QTest::newRow("Windows double click")
            << OsKind::Windows << R::DoubleClick << TrayAction::None;
        QTest::newRow("Linux click") << OsKind::Linux << R::Trigger << TrayAction::None;
        QTest::newRow("Linux context") << OsKind::Linux << R::Context << TrayAction::None;
    }
    void activationsReachTheirActions()
    {
        QFETCH(OsKind, os);
        QFETCH(QSystemTrayIcon::ActivationReason, reason);
        QFETCH(TrayAction, action);
        FakeSystemFacts facts;
        facts.osKind = os;
        ShellTray tray(os);
        tray.refresh();
        QSignalSpy show(&tray, &ShellTray::showWindowRequested);

        // Past the 1.5 ms that count from creation, so a None row shows that the reason has no
        // action, not that it came too soon.
        facts.clock += 2ms;
        emit tray.icon().activated(reason);
        QCOMPARE(tray.menu().isVisible(), action == TrayAction::PopUpMenu);
        QCOMPARE(show.count(), action == TrayAction::ShowWindow ? 1 : 0);
        tray.menu().hide();
    }

    void iconPerSystem_data()
    {
        QTest::addColumn<OsKind>("os");
        QTest::addColumn<QString>("path");
        QTest::newRow("macOS") << OsKind::MacOS << QStringLiteral(":/tray.png");
        QTest::newRow("Windows") << OsKind::Windows << QStringLiteral(":/tray.ico");
        QTest::newRow("Linux") << OsKind::Linux << QStringLiteral(":/tray.png");
    }
    void iconPerSystem()
    {
        QFETCH(OsKind, os);
        QFETCH(QString, path);
        QCOMPARE(ShellTray::iconPath(os), path);
        const QIcon icon = bundledIcon(path);
        QVERIFY2(!icon.pixmap(QSize(16, 16)).isNull(), "the file is shipped and readable");
        QVERIFY(!icon.pixmap(QSize(64, 64)).isNull());
        // Windows picks among the sizes the .ico holds.
        if (os == OsKind::Windows)
            QCOMPARE(icon.availableSizes().size(), 5);
    }

    // Following a connection: the picture, the tooltip and the connect
    // entry above the others change with it, and the entry asks for the
    // toggle.
    void followsTheConnection()
    {
        FakeSystemFacts facts;
        ShellTray tray(OsKind::Linux);
        ConnectionStatus status;
        // In a menu text a single & marks the next character as a shortcut, so the tray has to
        // double it for the name to show as written.
        status.setLineName(QStringLiteral("Fish & Chips"));
        tray.follow(status);
        tray.refresh();
        QCOMPARE(tray.menu().actions().first(), tray.connectAction());
        QVERIFY(tray.menu().actions().at(1)->isSeparator());
        QVERIFY(tray.connectAction()->isVisible());

        QSet<qint64> pictures;
        const auto check = [&] {
            QCOMPARE(tray.icon().toolTip(), status.toolTip());
            QCOMPARE(tray.connectAction()->text(),
                     QString(status.actionText()).replace(u'&', QStringLiteral("&&")));
            QCOMPARE(tray.connectAction()->isEnabled(), status.actionEnabled());
            // Equal keys mean the same icon data, so this holds only while TrayStateIcon::make
            // hands out one shared icon per phase; a fresh drawing at each call would fail here
            // even with equal pixels.
            QCOMPARE(tray.icon().icon().cacheKey(), TrayStateIcon::make(status.phase()).cacheKey());
            pictures << tray.icon().icon().cacheKey();
        };
        check();
        QCOMPARE(tray.connectAction()->text(), QStringLiteral("Connect to Fish && Chips"));
        status.setState(ConnectionState::Connecting);
        check();
        QVERIFY(!tray.connectAction()->isEnabled());
        status.setState(ConnectionState::Connected);
        check();
        // Comes before the state change so that this Disconnected counts as a dropped connection.
        // Without it the first picture would return, and the set would end with 3 entries, not 4.
        status.noteDrop();
        status.setState(ConnectionState::Disconnected);
        check();
        QCOMPARE(pictures.size(), 4);

        // trigger() has no effect on a disabled action, so this also needs the entry to be usable
        // again after the drop.
        QSignalSpy toggle(&tray, &ShellTray::connectionToggleRequested);
        tray.connectAction()->trigger();
        QCOMPARE(toggle.count(), 1);
    }

    // Each state's picture at the sizes trays use: drawn at that size, the
    // pictures differ, and the shield stands out from the tile on a light panel
    // and a dark one alike. KESTRO_TRAY_ICON_DIR=FOLDER keeps the pictures
    // on both panels, enlarged, to look at.
    void statePicturesAreLegible()
    {
        const QString keep = qEnvironmentVariable("KESTRO_TRAY_ICON_DIR");
        using Phase = ConnectionStatus::Phase;
        const QList<Phase> phases { Phase::Disconnected, Phase::Connecting, Phase::Connected,
                                    Phase::Problem, Phase::Blocked };
        for (const int size : { 16, 22, 24 }) {
            QSet<QByteArray> distinct;
            for (const Phase phase : phases) {
                const QImage image = TrayStateIcon::make(phase)
                                         .pixmap(QSize(size, size))
                                         .toImage()
                                         .convertToFormat(QImage::Format_ARGB32);
                QCOMPARE(image.size(), QSize(size, size));
                // QByteArray copies the pixels, so an entry outlives its image. ARGB32 takes four
                // bytes per pixel, so rows have no padding and equal bytes mean equal pictures.
                distinct << QByteArray(reinterpret_cast<const char*>(image.constBits()),
                                       image.sizeInBytes());
                // The shield's own pixels: clearly lighter than the tile.
                int bright = 0;
                // Opacity counts too, because a nearly transparent pixel can hold a light colour
                // that nobody would see.
                for (int y = 0; y < size; ++y)
                    for (int x = 0; x < size; ++x)
                        if (qGray(image.pixel(x, y)) > 120 && qAlpha(image.pixel(x, y)) > 200)
                            ++bright;
                // At least an eighth of the area: 32 pixels at size 16, 60 at 22 (484 / 8, rounded
                // down) and 72 at 24.
                QVERIFY2(bright >= size * size / 8,
                         qPrintable(QStringLiteral("size %1 phase %2: %3 shield pixels")
                                        .arg(size)
                                        .arg(int(phase))
                                        .arg(bright)));
                if (!keep.isEmpty()) {
                    // Two square panels side by side, each 8 times the picture's size, with the
                    // picture enlarged 6 times inside a margin of one size. For size 16 the sheet
                    // is 256 by 128, and the 96 pixel picture starts at x 16 on the light panel
                    // and x 144 on the dark one.
                    QImage sheet(size * 2 * 8, size * 8, QImage::Format_RGB32);
                    QPainter p(&sheet);
                    p.fillRect(QRect(0, 0, size * 8, size * 8), QColor(0xf2, 0xf2, 0xf2));
                    p.fillRect(QRect(size * 8, 0, size * 8, size * 8), QColor(0x20, 0x20, 0x20));
                    const QImage big = image.scaled(size * 6, size * 6);
                    p.drawImage(size, size, big);
                    p.drawImage(size * 9, size, big);
                    p.end();
                    QDir().mkpath(keep);
                    sheet.save(
                        QStringLiteral("%1/tray-%2-%3.png").arg(keep).arg(int(phase)).arg(size));
                }
            }
            QCOMPARE(distinct.size(), phases.size());
        }
    }

    // On macOS and Windows ShellTray opens the menu itself in answer to a press; a menu set on the
    // icon could be opened by the system as well, past the repeat limit. The Linux side, where the
    // icon does have the menu, is checked in menuItems.
    void onlyLinuxHandsTheMenuToTheTray()
    {
        FakeSystemFacts facts;
        QVERIFY(!ShellTray(OsKind::MacOS).icon().contextMenu());
        QVERIFY(!ShellTray(OsKind::Windows).icon().contextMenu());
    }
};

QTEST_MAIN(TestTray)
#include "tst_tray.moc"
