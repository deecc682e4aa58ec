/*
 * Checks the application's theme by what ends up on screen, both the font chosen and the pixels
 * painted. The dark theme is applied once to the whole application before the other slots run, and
 * they all rely on it. The button test is table-driven: Qt Test runs buttonLooks once per row of
 * buttonLooks_data, and each run builds a fresh window, places the focus, grabs the button's area
 * and compares two pixels with the theme's colours.
 */
#include "widgets/Theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace kestro;

// The button looks as the application's style sheet draws them: the look
// takes, focus shows, and a button without a look keeps the style's own.
class TestTheme : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { applyTheme(*qApp, customDarkTheme()); }

    // The bundled fonts are in the font database and are what text is drawn
    // with: both weights, resolved to the files the client carries.
    void bundledFontsDrawTheText()
    {
        const QString family = QStringLiteral("Montserrat");
        QVERIFY(QFontDatabase::families().contains(family));
        QVERIFY(QFontDatabase::styles(family).contains(QStringLiteral("Regular")));
        QVERIFY(QFontDatabase::styles(family).contains(QStringLiteral("SemiBold")));
        // QFontInfo tells which font was really matched, not which was asked for, so a silent
        // fallback to another family fails here.
        QCOMPARE(QFontInfo(QApplication::font()).family(), family);
        QFont bold(family);
        bold.setWeight(QFont::DemiBold);
        QCOMPARE(QFontInfo(bold).family(), family);
        QVERIFY(QFontMetrics(bold).horizontalAdvance(QStringLiteral("Kestro")) > 0);
    }

    void buttonLooks_data()
    {
        QTest::addColumn<int>("look"); // -1: none given
        QTest::addColumn<bool>("focused");
        QTest::newRow("filled") << int(ButtonLook::Filled) << false;
        QTest::newRow("filled, focused") << int(ButtonLook::Filled) << true;
        QTest::newRow("outlined") << int(ButtonLook::Outlined) << false;
        QTest::newRow("outlined, focused") << int(ButtonLook::Outlined) << true;
        QTest::newRow("destructive") << int(ButtonLook::Destructive) << false;
        QTest::newRow("destructive, focused") << int(ButtonLook::Destructive) << true;
        QTest::newRow("no look") << -1 << false;
    }

    void buttonLooks()
    {
        QFETCH(int, look);
        QFETCH(bool, focused);
        const Theme& theme = customDarkTheme();
        QWidget window;
        window.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&window);
        auto* button = new QPushButton(QStringLiteral("x"), &window);
        // The second button gives the focus somewhere else to go, so the unfocused rows really
        // show the first one without it.
        auto* other = new QPushButton(QStringLiteral("y"), &window);
        layout->addWidget(button);
        layout->addWidget(other);
        if (look >= 0)
            applyButtonLook(*button, static_cast<ButtonLook>(look));
        window.resize(300, 150);
        window.show();
        // A widget has keyboard focus only while its window is active, so hasFocus() below would
        // stay false without this wait.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        (focused ? button : other)->setFocus();
        QTRY_COMPARE(button->hasFocus(), focused);

        // Through the window, so a see-through button shows what is behind it.
        const QImage image = window.grab(button->geometry()).toImage();
        // Near the left end at half height, clear of the centred label; the edge sample is taken
        // one pixel below the top at mid-width, away from the corners.
        const QColor inside = image.pixelColor(8, button->height() / 2);
        const QColor edge = image.pixelColor(button->width() / 2, 1);
        if (look == int(ButtonLook::Filled)) {
            QCOMPARE(inside, theme.buttonFill);
            QCOMPARE(edge, focused ? QColor(Qt::white) : theme.buttonFill);
        } else if (look == int(ButtonLook::Destructive)) {
            QCOMPARE(inside, theme.destructiveFill);
            QCOMPARE(edge, focused ? QColor(Qt::white) : theme.destructiveFill);
        } else if (look == int(ButtonLook::Outlined)) {
            QCOMPARE(inside, theme.pageBackground);
            QVERIFY(edge != theme.pageBackground);
            // One comparison covers both rows: the edge must be white with focus and must not be
            // white without it.
            QCOMPARE(edge == QColor(Qt::white), focused);
        } else {
            QVERIFY(inside != theme.buttonFill);
        }
    }
};

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
