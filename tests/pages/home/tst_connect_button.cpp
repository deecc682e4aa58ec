/*
 * Checks the connect button alone, without a controller: the look chosen for each connection
 * state, how the widget takes it on, and which part of it accepts clicks. One table of expected
 * looks feeds both the pure function appearanceFor() and the widget, so the two cannot drift apart
 * unnoticed. Text and glow must change at once, while the colour may take some time to arrive.
 */
#include "l10n/S.h"
#include "pages/home/ConnectButton.h"
#include "pages/home/ConnectButtonAppearance.h"

#include <QAbstractAnimation>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace kestro;

// Lets the enum be used as a test data column and fetched back by type.
Q_DECLARE_METATYPE(kestro::ConnectionState)

class TestConnectButton : public QObject
{
    Q_OBJECT
private:
    // Looks through all animations below the widget, and a paused one counts as not stopped. A
    // widget without animations gives false, because all_of() is true for an empty list and the
    // check would then pass without testing anything.
    static bool noAnimationRuns(const QWidget& widget)
    {
        const auto animations = widget.findChildren<QAbstractAnimation*>();
        return !animations.isEmpty()
            && std::all_of(animations.begin(), animations.end(), [](const auto* animation) {
                   return animation->state() == QAbstractAnimation::Stopped;
               });
    }

    // Connecting and disconnecting share colour and pulse and differ only in their text. The
    // expected texts are English, so the rows hold only while the button's texts are.
    static void addStateRows()
    {
        QTest::addColumn<ConnectionState>("state");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("pulsing");
        QTest::newRow("0 connected") << ConnectionState::Connected << QColor(0x25, 0x70, 0xFC)
                                     << QStringLiteral("Connected") << false;
        QTest::newRow("1 connecting") << ConnectionState::Connecting << QColor(0x60, 0x7D, 0x8B)
                                      << QStringLiteral("Connecting") << true;
        QTest::newRow("2 disconnected") << ConnectionState::Disconnected << QColor(0x9E, 0x9E, 0x9E)
                                        << QStringLiteral("Disconnected") << false;
        QTest::newRow("3 disconnecting")
            << ConnectionState::Disconnecting << QColor(0x60, 0x7D, 0x8B)
            << QStringLiteral("Disconnecting") << true;
    }

private slots:
    void appearanceTable_data() { addStateRows(); }
    void appearanceTable()
    {
        QFETCH(ConnectionState, state);
        QFETCH(QColor, colour);
        QFETCH(QString, text);
        QFETCH(bool, pulsing);
        const ConnectButtonAppearance look = appearanceFor(state);
        QCOMPARE(look.colour, colour);
        QCOMPARE(look.colour.alpha(), 255);
        QCOMPARE(look.text, text);
        QCOMPARE(look.pulsing, pulsing);
    }

    // Starting from each other state, the button ends in the new state's
    // look, and its glow runs exactly while the state pulses.
    void buttonFollowsState_data() { addStateRows(); }
    // With four rows and four starting states this covers 16 pairs, including a state entered
    // twice.
    void buttonFollowsState()
    {
        QFETCH(ConnectionState, state);
        QFETCH(QColor, colour);
        QFETCH(QString, text);
        QFETCH(bool, pulsing);
        for (const ConnectionState from :
             { ConnectionState::Connected, ConnectionState::Connecting,
               ConnectionState::Disconnected, ConnectionState::Disconnecting }) {
            // A new button for each round keeps a leftover animation from reaching the next one.
            ConnectButton button;
            button.setState(from);
            // Follows the first change without a return to the event loop, so a colour change
            // begun there is cut off at its start.
            button.setState(state);
            QCOMPARE(button.text(), text);
            QCOMPARE(button.accessibleName(), text);
            QCOMPARE(button.isGlowRunning(), pulsing);
            QTRY_COMPARE(button.colour(), colour);
            // Once the colour has settled, a resting state runs nothing at all.
            if (!pulsing)
                QTRY_VERIFY(noAnimationRuns(button));
        }
    }

    void idleButtonRunsNoAnimation()
    {
        ConnectButton button;
        QCOMPARE(button.state(), ConnectionState::Disconnected);
        QVERIFY(!button.isGlowRunning());
        // Compared without retrying: the first colour has to be there from construction, not faded
        // in.
        QCOMPARE(button.colour(), appearanceFor(ConnectionState::Disconnected).colour);
        QVERIFY(noAnimationRuns(button));
        // Re-entering the same resting state starts nothing either.
        button.setState(ConnectionState::Disconnected);
        // Checked before the event loop runs, so even a very short animation would be caught.
        QVERIFY(noAnimationRuns(button));
    }

    // Only the disc is the button: the corners are glow, not a target.
    void onlyTheDiscTakesClicks()
    {
        ConnectButton button;
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QSignalSpy clicks(&button, &QAbstractButton::clicked);
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(clicks.size(), 0);
        QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
        QCOMPARE(clicks.size(), 1);
        // A point 3 pixels inside the disc's right edge, at half height. With a width of 200 and a
        // diameter of 120, for example, it would be 100 + 60 - 3 = 157.
        const int edge = button.width() / 2 + ConnectButton::kDiameter / 2 - 3;
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(edge, button.height() / 2));
        QCOMPARE(clicks.size(), 2);
    }
};

QTEST_MAIN(TestConnectButton)
#include "tst_connect_button.moc"
