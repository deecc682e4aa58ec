/*
 * Checks the alert that PrivilegeDialog::askRetry() opens: its look, its name for screen readers,
 * and the answer each way of ending it gives. askRetry() returns a task; QCoro::connect hands its
 * result to a callback, while openBox() gives access to the message box in the meantime. Each test
 * therefore asks, acts on the box, and then waits for the answer. Only Continue means retry; Exit,
 * Enter and the loss of the window all mean no.
 */
#include "l10n/S.h"
#include "widgets/PrivilegeDialog.h"

#include <QAccessible>

#include <QAbstractButton>
#include <QApplication>
#include <QCoroTask>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <optional>

using namespace kestro;

namespace {

// Compares the exact text, so it depends on the interface language, and returns null when no
// button matches.
QAbstractButton* buttonWithText(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

} // namespace

class TestPrivilegeDialog : public QObject
{
    Q_OBJECT
private slots:
    void looksAndBehavesLikeAModalAlert()
    {
        QWidget window;
        window.show();
        PrivilegeDialog dialog(&window);
        // Empty until the callback runs, which keeps "not answered yet" apart from an answer of
        // false.
        std::optional<bool> answer;
        QCoro::connect(dialog.askRetry(), this, [&](bool retry) { answer = retry; });

        QMessageBox* box = dialog.openBox();
        QVERIFY(box);
        QCOMPARE(box->parentWidget(), &window);
        QVERIFY(box->isVisible());
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QCOMPARE(box->windowTitle(), QStringLiteral("Tip"));
        QCOMPARE(box->text(), QStringLiteral("Authorization failed, the program cannot run"));
        QCOMPARE(box->buttons().size(), 2);
        QAbstractButton* retry = buttonWithText(box, QStringLiteral("Continue"));
        QAbstractButton* quit = buttonWithText(box, QStringLiteral("Exit"));
        QVERIFY(retry && quit);
        // Continue has the destructive role and Exit is the default, so a hasty Enter does not
        // choose to retry.
        QCOMPARE(box->buttonRole(retry), QMessageBox::DestructiveRole);
        QCOMPARE(box->defaultButton(), quit);

        // No way out but the two buttons.
        QTest::keyClick(box, Qt::Key_Escape);
        // close() returns false when the widget refuses to close.
        QVERIFY(!box->close());
        // Lets pending events run, so that a late hide or answer would show up in the two checks
        // below.
        QTest::qWait(50);
        QVERIFY(box->isVisible());
        QVERIFY(!answer);

        retry->click();
        QTRY_COMPARE(answer, std::optional<bool>(true));
        // Once answered, the dialog must give up its box, and openBox() returns null again.
        QTRY_VERIFY(!dialog.openBox());
    }

    // A screen reader reads the alert by its title, and the question as its
    // description (that it is announced: tst_dialog_announcements).
    void namedForScreenReaders()
    {
        QWidget window;
        window.show();
        PrivilegeDialog dialog(&window);
        QCoro::connect(dialog.askRetry(), this, [](bool) {});
        QMessageBox* box = dialog.openBox();
        QVERIFY(box);

        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(box);
        QCOMPARE(face->role(), QAccessible::AlertMessage);
        QCOMPARE(face->text(QAccessible::Name), S::current().tip());
        QCOMPARE(face->text(QAccessible::Description),
                 S::current().authorization_failed_cannot_run());
        // Either button would do: the question only has to end before the window goes.
        box->buttons().first()->click();
    }

    void answers_data()
    {
        // Holds the text of the button to click, or one of two words that answers() handles
        // itself: "enter" and "destroy window".
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("retry");
        QTest::newRow("Continue") << QStringLiteral("Continue") << true;
        QTest::newRow("Exit") << QStringLiteral("Exit") << false;
        QTest::newRow("Enter picks the default") << QStringLiteral("enter") << false;
        QTest::newRow("window closed under it") << QStringLiteral("destroy window") << false;
    }
    void answers()
    {
        QFETCH(QString, action);
        QFETCH(bool, retry);
        // Held by pointer so that one row can destroy the window while the dialog object lives on.
        // That row ends after a single round, because the loop also stops when the window is gone.
        auto window = std::make_unique<QWidget>();
        window->show();
        PrivilegeDialog dialog(window.get());
        // Asked twice in a row, as the retry loop does: the second alert must
        // not pick up anything left over from the first.
        for (int round = 0; round < 2 && window; ++round) {
            // New in each round, so an answer from the first cannot pass for one from the second.
            std::optional<bool> answer;
            QCoro::connect(dialog.askRetry(), this, [&](bool choice) { answer = choice; });
            QMessageBox* box = dialog.openBox();
            QVERIFY(box);
            if (action == QLatin1String("enter"))
                QTest::keyClick(box, Qt::Key_Return);
            else if (action == QLatin1String("destroy window"))
                window.reset();
            else
                buttonWithText(box, action)->click();
            // The callback writes to a local of this round, so the answer has to arrive before the
            // round ends.
            QTRY_VERIFY(answer.has_value());
            QCOMPARE(*answer, retry);
        }
    }

    void withoutWindowUsesTheActiveOne()
    {
        QWidget window;
        window.show();
        window.activateWindow();
        // Activation is up to the window system and may take a moment; asked earlier, the dialog
        // might find no active window to attach to.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        PrivilegeDialog dialog;
        std::optional<bool> answer;
        QCoro::connect(dialog.askRetry(), this, [&](bool retry) { answer = retry; });
        QVERIFY(dialog.openBox());
        QCOMPARE(dialog.openBox()->parentWidget(), QApplication::activeWindow());
        // Exit must answer false here too, just as with a window given.
        buttonWithText(dialog.openBox(), QStringLiteral("Exit"))->click();
        QTRY_COMPARE(answer, std::optional<bool>(false));
    }
};

QTEST_MAIN(TestPrivilegeDialog)
#include "tst_privilege_dialog.moc"
