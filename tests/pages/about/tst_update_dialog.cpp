#include "l10n/S.h"
#include "locale/LanguageList.h"
#include "pages/about/UpdateDialog.h"
#include "support/RecordingScreenContext.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>

using namespace kestro;
using namespace Qt::StringLiterals;

namespace {

UpdateOffer dialogOffer(bool forced, const QUrl& url = QUrl(u"https://download.example/get"_s))
{
    return { .kind = UpdateOffer::Kind::Dialog,
             .title = u"New version found 2.1.0"_s,
             .text = u"Faster connects"_s,
             .forced = forced,
             .url = url };
}

// The main window the dialog opens over, and every address handed to the browser.
struct Fixture
{
    QWidget window;
    QList<QUrl> opened;
    WebLink::Opener opener = [this](const QUrl& url) {
        opened.append(url);
        return true;
    };

    Fixture()
    {
        window.resize(800, 700);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("window not shown");
    }

    UpdateDialog* open(const UpdateOffer& offer)
    {
        return UpdateDialog::present(offer, &window, nullptr, opener);
    }
};

} // namespace

// The update alert: what it offers, and that only its buttons end it.
class UpdateDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { S::load(LanguageList::localeAt(0)); }

    void buttons_data()
    {
        QTest::addColumn<bool>("forced");
        QTest::newRow("optional: Update and Cancel") << false;
        QTest::newRow("mandatory: only Update") << true;
    }

    void buttons()
    {
        QFETCH(bool, forced);
        Fixture f;
        UpdateDialog* dialog = f.open(dialogOffer(forced));
        QVERIFY(dialog);

        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QCOMPARE(dialog->parentWidget(), &f.window);
        QCOMPARE(dialog->title(), u"New version found 2.1.0"_s);
        QCOMPARE(dialog->text(), u"Faster connects"_s);
        QCOMPARE(dialog->accessibleName(), dialog->title());
        QCOMPARE(dialog->accessibleDescription(), dialog->text());

        QCOMPARE(dialog->updateButton()->text(), S::current().update());
        QCOMPARE(dialog->updateButton()->accessibleName(), S::current().update());
        QCOMPARE(dialog->updateButton()->property("look").toString(), u"destructive"_s);
        QVERIFY(dialog->updateButton()->isDefault());
        QCOMPARE(dialog->cancelButton() == nullptr, forced);
        if (!forced) {
            QCOMPARE(dialog->cancelButton()->text(), S::current().cancel());
            QCOMPARE(dialog->cancelButton()->accessibleName(), S::current().cancel());
        }
        // Every button it has is one of these two.
        QCOMPARE(dialog->findChildren<QPushButton*>().size(), forced ? 1 : 2);
        dialog->updateButton()->click();
    }

    void onlyTheButtonsCloseIt()
    {
        Fixture f;
        QPointer<UpdateDialog> dialog = f.open(dialogOffer(false));
        QVERIFY(QTest::qWaitForWindowExposed(dialog));

        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(dialog && dialog->isVisible());

        // The window manager's close, as the user's click on a close button
        // sends it. Handed over directly: sendEvent() would clear the mark
        // that it came from the window system.
        QCloseEvent close;
        QSpontaneKeyEvent::setSpontaneous(&close);
        static_cast<QObject*>(dialog.data())->event(&close);
        QVERIFY(!close.isAccepted());
        QVERIFY(dialog && dialog->isVisible());

        // A click on the window beside the dialog.
        QTest::mouseClick(f.window.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(dialog && dialog->isVisible());

        dialog->cancelButton()->click();
        QTRY_VERIFY(!dialog);
        QVERIFY(f.opened.isEmpty());
    }

    // The application quitting closes every window: this one must not hold
    // the quit up.
    void closesWhenTheClientCloses()
    {
        Fixture f;
        QPointer<UpdateDialog> dialog = f.open(dialogOffer(true));
        QVERIFY(dialog->close());
        QTRY_VERIFY(!dialog);
    }

    void updateOpensTheDownloadPageThenCloses_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<bool>("handedOver");
        QTest::newRow("https") << QUrl(u"https://download.example/get"_s) << true;
        QTest::newRow("http") << QUrl(u"http://127.0.0.1:5087/download.html"_s) << true;
        // The check drops anything else; the dialog still closes.
        QTest::newRow("no address") << QUrl() << false;
        QTest::newRow("file address") << QUrl(u"file:///etc/passwd"_s) << false;
    }

    void updateOpensTheDownloadPageThenCloses()
    {
        QFETCH(QUrl, url);
        QFETCH(bool, handedOver);
        Fixture f;
        QPointer<UpdateDialog> dialog = f.open(dialogOffer(true, url));
        QSignalSpy finished(dialog.data(), &QDialog::finished);

        dialog->updateButton()->click();
        QCOMPARE(f.opened, handedOver ? QList<QUrl> { url } : QList<QUrl> {});
        QCOMPARE(finished.size(), 1);
        QTRY_VERIFY(!dialog);
    }

    // The notes come from the service: shown as written, never as markup.
    void notesArePlainText()
    {
        Fixture f;
        UpdateOffer offer = dialogOffer(false);
        offer.text = u"<img src=\"http://tracker.example/x\"><b>bold</b>"_s;
        UpdateDialog* dialog = f.open(offer);
        auto* text = dialog->findChild<QLabel*>(u"updateText"_s);
        QCOMPARE(text->textFormat(), Qt::PlainText);
        QCOMPARE(text->text(), offer.text);
        dialog->cancelButton()->click();
    }

    void presentShowsWhatTheCheckFound()
    {
        Fixture f;
        test::RecordingScreenContext screen;

        QVERIFY(!UpdateDialog::present({}, &f.window, &screen, f.opener));
        QVERIFY(screen.messages.isEmpty());

        const UpdateOffer latest { .kind = UpdateOffer::Kind::LatestVersion };
        QVERIFY(!UpdateDialog::present(latest, &f.window, &screen, f.opener));
        QCOMPARE(screen.messages, QStringList { u"This is the latest version"_s });

        // The window went away while the check ran.
        QVERIFY(!UpdateDialog::present(dialogOffer(false), nullptr, &screen, f.opener));
        QVERIFY(f.window.findChildren<UpdateDialog*>().isEmpty());
        QCOMPARE(screen.messages.size(), 1);
    }

    // Long notes scroll inside the dialog; the buttons stay on screen.
    void longNotesKeepTheButtonsInReach()
    {
        Fixture f;
        UpdateOffer offer = dialogOffer(false);
        offer.text = QStringList(60, u"A line of release notes that goes on."_s).join(u'\n');
        UpdateDialog* dialog = f.open(offer);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QVERIFY(dialog->height() < f.window.height());
        QVERIFY(dialog->cancelButton()->geometry().bottom() < dialog->height());
        dialog->cancelButton()->click();
    }
};

QTEST_MAIN(UpdateDialogTest)
#include "tst_update_dialog.moc"
