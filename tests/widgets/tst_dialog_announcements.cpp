/*
 * Opens each dialog over a plain window and checks the accessibility events it sends: exactly one
 * announcement, with the right role and with the title as its name. AccessibilityEvents records
 * the events, so each test creates it before the dialog opens, then asks it for those of one
 * widget and one kind. The message box is announced as an alert, the other two as the start of a
 * dialog.
 */
#include "l10n/S.h"
#include "pages/about/UpdateDialog.h"
#include "pages/setting/ChoiceDialog.h"
#include "support/AccessibilityEvents.h"
#include "widgets/PrivilegeDialog.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCoroTask>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace kestro;
using kestro::test::AccessibilityEvents;

// Each dialog the client shows is announced as it opens, already carrying
// the name a screen reader reads: its title, in the interface language.
class TestDialogAnnouncements : public QObject
{
    Q_OBJECT
private slots:
    // When this fails QTest skips the other tests, which could not see an event anyway.
    void initTestCase() { QVERIFY2(AccessibilityEvents::isActive(), "accessibility is off"); }

    void privilegeAlert()
    {
        AccessibilityEvents events;
        QWidget window;
        window.show();
        PrivilegeDialog dialog(&window);
        // The box must be open as soon as this returns, since the next line fetches it without
        // waiting. The answer itself does not matter here.
        QCoro::connect(dialog.askRetry(), this, [](bool) {});
        QPointer<QMessageBox> box = dialog.openBox();
        QVERIFY(box);

        const QList<AccessibilityEvents::Event> alerts = events.of(box, QAccessible::Alert);
        QCOMPARE(alerts.size(), 1);
        QCOMPARE(alerts.first().role, QAccessible::AlertMessage);
        QCOMPARE(alerts.first().name, S::current().tip());
        // Answers the question, so it is not left waiting when the dialog and the window go out of
        // scope.
        box->buttons().first()->click();
    }

    void choiceDialog()
    {
        AccessibilityEvents events;
        QWidget window;
        window.show();
        const QString title = S::current().Interface_mode();
        auto* dialog = new ChoiceDialog(title, { S::current().system_proxy() },
                                        ChoiceDialog::Marks::Radio, 0, &window);
        // Unlike exec(), open() returns at once, so the events can be read while the dialog is
        // still up.
        dialog->open();

        const QList<AccessibilityEvents::Event> starts
            = events.of(dialog, QAccessible::DialogStart);
        QCOMPARE(starts.size(), 1);
        QCOMPARE(starts.first().role, QAccessible::Dialog);
        QCOMPARE(starts.first().name, title);
        dialog->reject();
    }

    void updateDialog()
    {
        AccessibilityEvents events;
        QWidget window;
        window.show();
        const UpdateOffer offer { .kind = UpdateOffer::Kind::Dialog,
                                  .title = S::current().new_version_found(),
                                  .text = QStringLiteral("Faster connects"),
                                  .forced = true };
        // The callback takes an address and merely reports success, so the click at the end opens
        // nothing outside the test.
        UpdateDialog* dialog
            = UpdateDialog::present(offer, &window, nullptr, [](const QUrl&) { return true; });
        QVERIFY(dialog);

        const QList<AccessibilityEvents::Event> starts
            = events.of(dialog, QAccessible::DialogStart);
        QCOMPARE(starts.size(), 1);
        QCOMPARE(starts.first().role, QAccessible::Dialog);
        QCOMPARE(starts.first().name, offer.title);
        dialog->updateButton()->click();
    }
};

QTEST_MAIN(TestDialogAnnouncements)
#include "tst_dialog_announcements.moc"
