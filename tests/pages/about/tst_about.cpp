/*
 * Drives the About page as a user would, with its outside contacts replaced: a loopback server
 * answers the update check, fake facts supply platform and build, and recorders collect opened
 * addresses, messages and the busy display. A test builds a fixture, adjusts the facts or the
 * reply, clicks, and then compares what was recorded. The page works asynchronously, so results
 * are awaited through the event loop or the updateCheckFinished signal. The text catalogue is
 * shared by the whole process, so tests that change the language set it back to the first entry.
 */
#include "l10n/S.h"
#include "locale/LanguageList.h"
#include "pages/about/About.h"
#include "pages/about/AboutRow.h"
#include "pages/about/UpdateDialog.h"
#include "shared/DebugLogFile.h"
#include "support/FakeSystemFacts.h"
#include "support/LoopbackHttpServer.h"
#include "support/RecordingScreenContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace kestro;
using namespace kestro::test;
using namespace Qt::StringLiterals;

// Lets QTest::addColumn and QFETCH carry the enum; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(kestro::OsKind)

namespace {

// Newer releases for Windows (optional) and macOS (mandatory), none for Linux.
const QByteArray kDocument = R"({"windows":{"version":2,"name":"1.1.0","force":0,)"
                             R"("url":"https://download.example/win","msg":"Faster"},)"
                             R"("mac":{"version":2,"name":"1.1.0","force":1,)"
                             R"("url":"https://download.example/mac","msg":"Fixes"}})";

// The page over a loopback update host, recording what it opens and shows.
struct Fixture
{
    LoopbackHttpServer server;
    FakeSystemFacts facts;
    RecordingScreenContext screen;
    QList<QUrl> opened;
    // Declared last and so destroyed first, while the server, facts, screen and address list it
    // works with still exist.
    std::unique_ptr<About> page;

    explicit Fixture(About::Hooks hooks = {})
    {
        // Port 0 asks the system for a free port, so parallel test runs do not collide. The real
        // number goes into downloadSite below.
        if (!server.listen(u"127.0.0.1"_s, 0))
            qFatal("no loopback port");
        // The update document is served Base64-encoded, not as plain JSON.
        server.answerAlways(
            LoopbackHttpServer::Reply::withType(200, kDocument.toBase64(), "text/plain"));
        BuildConfig config;
        config.website = u"https://site.example/"_s;
        config.downloadSite = u"http://127.0.0.1:%1"_s.arg(server.port());
        // Replaces any openUrl passed in by a test, while its other hooks stay. The lambda
        // captures this, so a fixture must stay where it was built.
        hooks.openUrl = [this](const QUrl& url) {
            opened.append(url);
            return true;
        };
        page = std::make_unique<About>(facts, &screen, std::move(hooks), config);
        page->resize(800, 700);
        page->show();
    }

    // Clicks the Update row and waits until its check has shown its answer.
    bool checkForUpdate()
    {
        // The spy must exist before the click, or an early signal would be missed. The result is
        // false if no answer comes within five seconds.
        QSignalSpy finished(page.get(), &About::updateCheckFinished);
        QTest::mouseClick(&page->updateRow(), Qt::LeftButton);
        return finished.wait(5000);
    }

    // Gives null when no dialog is open, which tests use to prove that none was shown.
    UpdateDialog* dialog() const { return page->findChild<UpdateDialog*>(); }
};

} // namespace

// The About page: its version line, the rows, and the update check as the
// user starts it, for each platform.
class AboutTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { S::load(LanguageList::localeAt(0)); }

    void versionArrivesAfterTheFirstShow()
    {
        QCoreApplication::setApplicationVersion(u"9.8.7"_s);
        Fixture f;
        // No event has been processed since the page was shown, so the dash is still there;
        // QTRY_COMPARE below runs the event loop that brings the version.
        QCOMPARE(f.page->versionLabel().text(), u"-"_s);
        QCOMPARE(f.page->versionLabel().accessibleName(), u"-"_s);
        QTRY_COMPARE(f.page->versionLabel().text(), u"9.8.7"_s);
        QCOMPARE(f.page->versionLabel().accessibleName(), u"9.8.7"_s);
        // The application version is global and would otherwise reach later tests.
        QCoreApplication::setApplicationVersion(QString());
    }

    void unreadableVersionLeavesTheDash()
    {
        int reads = 0;
        About::Hooks hooks;
        hooks.readVersion = [&reads] {
            ++reads;
            return QString();
        };
        Fixture f(hooks);
        QTRY_COMPARE(reads, 1);
        // The counter shows that the read has happened, not that the label was handled. Running
        // pending events gives a wrong update the chance to appear before the dash is checked.
        QCoreApplication::processEvents();
        QCOMPARE(f.page->versionLabel().text(), u"-"_s);
    }

    void rowsOpenTheLegalPages_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QUrl>("url");
        QTest::newRow("terms") << u"terms"_s << QUrl(u"https://site.example/terms.html"_s);
        QTest::newRow("privacy") << u"privacy"_s << QUrl(u"https://site.example/privacy.html"_s);
    }

    void rowsOpenTheLegalPages()
    {
        QFETCH(QString, row);
        QFETCH(QUrl, url);
        Fixture f;
        auto* target = f.page->findChild<AboutRow*>(row);
        QVERIFY(target);
        // Anywhere on the line: at the label's end and on the arrow.
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(8, target->height() / 2));
        QTest::mouseClick(target, Qt::LeftButton, {},
                          QPoint(target->width() - 12, target->height() / 2));
        // Two clicks, two openings: both ends of the row react, and neither click is swallowed or
        // doubled.
        QCOMPARE(f.opened, (QList<QUrl> { url, url }));
        QVERIFY(f.server.requests().isEmpty());
        QVERIFY(f.screen.messages.isEmpty());
    }

    // The diagnostics row: named from the catalogue in every language, and
    // it asks the file manager, through the page's seam, for the folder the
    // log file is written to (made first, as no line may have been written).
    void diagnosticLogsRow_data()
    {
        QTest::addColumn<int>("language");
        for (int index = 0; index < LanguageList::kCount; ++index)
            QTest::newRow(qPrintable(LanguageList::localeAt(index).toString())) << index;
    }
    void diagnosticLogsRow()
    {
        QFETCH(int, language);
        // Must come before the folder is asked for. Test mode moves the standard paths elsewhere,
        // so the recursive removal below does not hit the user's real logs.
        QStandardPaths::setTestModeEnabled(true);
        const QString folder = DebugLogFile::defaultFolder();
        QDir(folder).removeRecursively();
        QList<QUrl> folders;
        About::Hooks hooks;
        hooks.openFolder = [&folders](const QUrl& url) {
            folders.append(url);
            return true;
        };
        // Loaded before the page is built, so the row has to pick up its text at construction,
        // without a language change event.
        S::load(LanguageList::localeAt(language));
        Fixture f(hooks);
        AboutRow& row = f.page->logsRow();
        QCOMPARE(f.page->findChild<AboutRow*>(u"diagnosticLogs"_s), &row);
        QVERIFY(row.isVisible());
        QCOMPARE(row.text(), S::current().Diagnostic_logs());
        QCOMPARE(row.accessibleName(), S::current().Diagnostic_logs());
        S::load(LanguageList::localeAt(0));

        QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(8, row.height() / 2));
        QCOMPARE(folders, (QList<QUrl> { QUrl::fromLocalFile(folder) }));
        QVERIFY(folder.startsWith(
            QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)));
        // The folder was removed above, so its existence now proves that the click created it.
        QVERIFY(QFileInfo(folder).isDir());
        // Nothing goes to the browser's opener.
        QVERIFY(f.opened.isEmpty());
    }

    // The served document offers version 2, and the build column is compared with it: 1 is older
    // and gets a dialog, 2 and 3 get the message. Linux has no entry and gets neither. A force of
    // 1, as for macOS, takes the cancel button away.
    void updateRowPerPlatform_data()
    {
        QTest::addColumn<OsKind>("os");
        QTest::addColumn<QString>("build");
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QStringList>("messages");

        const QStringList none;
        const QStringList latest { u"This is the latest version"_s };
        QTest::newRow("Windows: optional") << OsKind::Windows << u"1"_s << true << true << none;
        QTest::newRow("macOS: one higher, forced")
            << OsKind::MacOS << u"1"_s << true << false << none;
        QTest::newRow("Linux: nothing") << OsKind::Linux << u"1"_s << false << false << none;
        QTest::newRow("Windows: equal") << OsKind::Windows << u"2"_s << false << false << latest;
        QTest::newRow("macOS: client newer") << OsKind::MacOS << u"3"_s << false << false << latest;
    }

    void updateRowPerPlatform()
    {
        QFETCH(OsKind, os);
        QFETCH(QString, build);
        QFETCH(bool, dialog);
        QFETCH(bool, cancel);
        QFETCH(QStringList, messages);

        Fixture f;
        // The facts change after the page was built, so the check has to read them when it runs.
        f.facts.osKind = os;
        f.facts.build = build;
        QVERIFY(f.checkForUpdate());

        // The busy display must come down exactly once whatever the outcome, including the rows
        // that show nothing.
        QCOMPARE(f.screen.busyShown, 1);
        QCOMPARE(f.screen.busyHidden, 1);
        QCOMPARE(f.screen.messages, messages);
        UpdateDialog* shown = f.dialog();
        QCOMPARE(shown != nullptr, dialog);
        if (!shown)
            return;
        QCOMPARE(shown->title(), u"New version found 1.1.0"_s);
        QCOMPARE(shown->cancelButton() != nullptr, cancel);
        shown->updateButton()->click();
        const QString site = os == OsKind::MacOS ? u"mac"_s : u"win"_s;
        QCOMPARE(f.opened, QList<QUrl> { QUrl(u"https://download.example/"_s + site) });
        // Clicking closes the dialog, but it may remain a child of the page until events have run,
        // hence the retry.
        QTRY_VERIFY(!f.dialog());
    }

    void eachClickStartsItsOwnCheck()
    {
        Fixture f;
        f.facts.osKind = OsKind::Windows;
        QSignalSpy finished(f.page.get(), &About::updateCheckFinished);
        // Both calls are made without returning to the event loop, so the second starts while the
        // first is still waiting for its reply.
        f.page->checkForUpdate();
        f.page->checkForUpdate();
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(f.server.requests().size(), 2);
        QCOMPARE(f.page->findChildren<UpdateDialog*>().size(), 2);
        QCOMPARE(f.screen.busyHidden, 1); // both held it; it went down once, at the end
    }

    void failedCheckShowsNothing()
    {
        Fixture f;
        f.facts.osKind = OsKind::MacOS;
        // Replaces the fixture's good reply before the check starts. A server error must still end
        // in updateCheckFinished and release the busy display, without telling the user anything.
        f.server.answerAlways(LoopbackHttpServer::Reply::withType(500, "", "text/plain"));
        QVERIFY(f.checkForUpdate());
        QCOMPARE(f.screen.busyShown, 1);
        QCOMPARE(f.screen.busyHidden, 1);
        QVERIFY(f.screen.messages.isEmpty());
        QVERIFY(!f.dialog());
    }

    void textsFollowTheLanguage()
    {
        Fixture f;
        for (int language = 0; language < LanguageList::kCount; ++language) {
            // The catalogue has to be loaded before the event is sent, because the page takes its
            // new texts from it while handling the event.
            S::load(LanguageList::localeAt(language));
            QEvent change(QEvent::LanguageChange);
            // sendEvent delivers directly, so the texts can be compared at once without waiting.
            QCoreApplication::sendEvent(f.page.get(), &change);
            const S& texts = S::current();
            const QList<std::pair<AboutRow*, QString>> rows {
                { &f.page->termsRow(), texts.Terms_of_Service() },
                { &f.page->privacyRow(), texts.Privacy_Agreement() },
                { &f.page->updateRow(), texts.Update() },
            };
            // Accessible names are checked beside the visible texts, as a screen reader would
            // otherwise keep announcing the old language.
            for (const auto& [row, text] : rows) {
                QCOMPARE(row->text(), text);
                QCOMPARE(row->accessibleName(), text);
            }
            auto* title = f.page->findChild<QLabel*>(u"title"_s);
            QCOMPARE(title->text(), texts.About());
            QCOMPARE(title->accessibleName(), texts.About());
            QCOMPARE(f.page->findChild<QLabel*>(u"appName"_s)->accessibleName(), texts.app_name());
        }
        S::load(LanguageList::localeAt(0));
    }
};

// Widgets need a QApplication, which this main creates, unlike the guiless variant.
QTEST_MAIN(AboutTest)
#include "tst_about.moc"
