#include "support/AccessibilityEvents.h"
#include "widgets/MessageBar.h"

#include <QAccessible>
#include <QTest>

using namespace kestro;
using kestro::test::AccessibilityEvents;

// What a screen reader gets of the message bar: an alert named by the message
// it shows, announced as each message comes up.
class TestMessageBar : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(AccessibilityEvents::isActive(), "accessibility is off"); }

    void eachMessageIsAnAnnouncedAlert()
    {
        AccessibilityEvents events;
        QWidget window;
        window.resize(500, 300);
        MessageBar bar(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* panel = bar.findChild<QWidget*>(QStringLiteral("messageBar"));
        QVERIFY(panel);
        QVERIFY(events.of(panel, QAccessible::Alert).isEmpty());

        const QString first = QStringLiteral("Network error, check the network");
        const QString second = QStringLiteral("Too many devices");
        bar.showMessage(first);
        bar.showMessage(second);

        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(panel);
        QVERIFY(face);
        QCOMPARE(face->role(), QAccessible::AlertMessage);
        QCOMPARE(face->text(QAccessible::Name), first);
        QCOMPARE(face->text(QAccessible::Description), first);
        QVERIFY(!face->state().invisible);
        // Announced once, already carrying its text.
        QList<AccessibilityEvents::Event> alerts = events.of(panel, QAccessible::Alert);
        QCOMPARE(alerts.size(), 1);
        QCOMPARE(alerts.first().role, QAccessible::AlertMessage);
        QCOMPARE(alerts.first().name, first);

        // The next message follows with the bar never hidden in between: no
        // show event then, so the alert itself must say it.
        QTRY_COMPARE_WITH_TIMEOUT(bar.currentText(), second, MessageBar::kShowMilliseconds + 2000);
        alerts = events.of(panel, QAccessible::Alert);
        QCOMPARE(alerts.size(), 2);
        QCOMPARE(alerts.last().name, second);
        QCOMPARE(face->text(QAccessible::Name), second);
        QCOMPARE(face->text(QAccessible::Description), second);
        QVERIFY(!events.of(panel, QAccessible::NameChanged).isEmpty());
    }

    // Built while a screen reader listens, the bar is an alert, and the
    // alert role stays its own: other widgets keep theirs.
    void alertRoleIsTheBarsAlone()
    {
        AccessibilityEvents events;
        QWidget window;
        window.show();
        auto* bar = new MessageBar(&window);
        auto* panel = bar->findChild<QWidget*>(QStringLiteral("messageBar"));
        QCOMPARE(QAccessible::queryAccessibleInterface(panel)->role(), QAccessible::AlertMessage);
        // Other widgets keep their own roles.
        auto* plain = new QWidget(&window);
        QCOMPARE(QAccessible::queryAccessibleInterface(plain)->role(), QAccessible::Client);
    }
};

QTEST_MAIN(TestMessageBar)
#include "tst_message_bar.moc"
