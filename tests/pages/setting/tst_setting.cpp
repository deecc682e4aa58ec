/*
 * Drives a live settings page with clicks, keys and accessibility actions, then checks the texts
 * shown, the integers left in the preference store and the URLs handed to the opener. Qt Test runs
 * init() and cleanup() around each data row, so every row gets a fresh store and page, while one
 * MyApp lives across them all. The _data functions fill tables that the function of the same name
 * reads with QFETCH. Dialog tests go through openFrom(), which taps a row and waits for its
 * dialog, then wait again for the store signal or the dialog's end, since both come after the
 * click has returned. The current locale is shared by the whole process, so cleanup() puts it
 * back.
 */
#include "app/MyApp.h"
#include "l10n/S.h"
#include "locale/CurrentLocale.h"
#include "locale/LanguageList.h"
#include "pages/setting/ChoiceDialog.h"
#include "pages/setting/Setting.h"
#include "pages/setting/SettingEntry.h"
#include "pages/setting/SettingRow.h"
#include "prefs/PrefKeys.h"
#include "support/TestPreferences.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <memory>

using namespace kestro;
using namespace Qt::StringLiterals;

// The settings page as the user drives it: rows open dialogs that show the
// stored value, choices land in the store, links go only to web addresses.
class SettingTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once, before the first init(). The app root is kept in a member because
    // the language tests need it alive for as long as there are pages to re-text.
    void initTestCase()
    {
        // The app root turns a locale change into re-texting every window.
        m_app = std::make_unique<MyApp>(*qApp, CurrentLocale::instance());
    }

    void init()
    {
        // The store is made before the page, and cleanup() drops the page first, so no page is
        // left working without its store.
        m_prefs = std::make_unique<test::TestPreferences>();
        // One SettingTest object serves all rows, so URLs recorded by the previous row would
        // otherwise be counted in this one.
        m_opened.clear();
        m_page = makePage(u"https://dl.example.com"_s);
    }

    // Runs after a failed row as well, so a test that stops halfway through in Korean still hands
    // the first language of the list to the next one.
    void cleanup()
    {
        m_page.reset();
        m_prefs.reset();
        CurrentLocale::instance().setLocale(LanguageList::localeAt(0));
    }

    // The page is its table: one row per entry, in order, in the product's
    // order of rows, each titled and named from its catalogue text in every
    // language (a screen reader reads the name).
    void rowsAreTheTableInEveryLanguage_data()
    {
        QTest::addColumn<bool>("autostart");
        QTest::newRow("no start at login") << false;
        QTest::newRow("with start at login") << true;
    }
    // Compares three things by index: the expected names, the entries from settingEntries() and
    // the row widgets on the page.
    void rowsAreTheTableInEveryLanguage()
    {
        QFETCH(bool, autostart);
        // A temporary folder stands in for the user's configuration folder, so the autostart
        // object is not pointed at the real one.
        QTemporaryDir configHome;
        const std::optional<XdgAutostart> entry = autostart
            ? std::optional(
                XdgAutostart(u"test.kestro.Client"_s, u"/usr/bin/kestro"_s, configHome.path()))
            : std::nullopt;
        // The second argument is the URL opener, as makePage() shows; it stays empty because no
        // row is clicked here.
        const SettingsController controller(BuildConfig {}, {}, {}, entry);
        m_page = std::make_unique<Setting>(controller);
        m_page->show();
        // Built from the same controller as the page, so both must agree on whether the autostart
        // row exists.
        const QList<SettingEntry> entries = settingEntries(controller);

        QStringList names;
        for (const SettingEntry& row : entries)
            names << row.name;
        QStringList expected { u"language"_s,         u"block_ads"_s, u"interface_mode"_s,
                               u"connect_at_start"_s, u"download"_s,  u"official_website"_s };
        // Without autostart, index 4 is "download". Inserting there puts "start_at_login" right
        // after "connect_at_start" at 3 and moves "download" to 5.
        if (autostart)
            expected.insert(4, u"start_at_login"_s);
        QCOMPARE(names, expected);

        // Direct children come back in the order they were added, which is what lets row i be
        // compared with entry i below.
        const auto shown = m_page->findChild<QWidget*>(u"setting_list"_s)
                               ->findChildren<SettingRow*>(Qt::FindDirectChildrenOnly);
        QCOMPARE(shown.size(), entries.size());
        // The page is not rebuilt inside this loop, so the checks pass only if the existing rows
        // change their text and accessible name on a locale change.
        for (int language = 0; language < LanguageList::kCount; ++language) {
            CurrentLocale::instance().setLocale(LanguageList::localeAt(language));
            for (qsizetype i = 0; i < entries.size(); ++i) {
                const SettingEntry& row = entries.at(i);
                // title is a pointer to a member function of S. It is called on S::current() after
                // setLocale(), so it gives the text of the language under test.
                const QString title = (S::current().*row.title)();
                QVERIFY(!title.isEmpty());
                QCOMPARE(shown.at(i)->objectName(), row.name);
                QCOMPARE(shown.at(i)->text(), title);
                QCOMPARE(shown.at(i)->accessibleName(), title);
                // A row either chooses or opens a page, never neither.
                QVERIFY2(bool(row.choices) != bool(row.open), qPrintable(row.name));
                // An entry that wants its current value marked must also have the function that
                // reads it; the reverse is not required.
                QVERIFY2(!row.marksCurrent || row.current, qPrintable(row.name));
            }
        }
    }

    // "marked" is an option index, not a stored value, and the two run opposite ways: stored 1 is
    // option 0 (on, or system proxy) and stored 0 is option 1 (off, or adapter tunnel).
    void dialogMarksTheStoredValue_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("key");
        QTest::addColumn<qint64>("stored"); // kAbsent: never set
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<int>("marked"); // -1: none

        // The labels become plain strings here, before the rows run, so they match only while the
        // page is shown in this same language.
        const S& texts = S::current();
        const QStringList blockAds { texts.on(), texts.off() };
        const QStringList modes { texts.system_proxy(), texts.adapter_tunnel() };
        const QString ads = PrefKeys::pref_setting_block_ads;
        const QString mode = PrefKeys::pref_setting_interface_mode;
        // The defaults differ by row: with nothing stored, block ads marks option 1 (off), while
        // the interface mode marks option 0 (system proxy).
        QTest::newRow("block ads never set: off")
            << u"block_ads"_s << ads << kAbsent << blockAds << 1;
        QTest::newRow("block ads on") << u"block_ads"_s << ads << qint64(1) << blockAds << 0;
        QTest::newRow("block ads off") << u"block_ads"_s << ads << qint64(0) << blockAds << 1;
        // A stored value that belongs to no option leaves all of them unmarked; it does not fall
        // back to the default.
        QTest::newRow("block ads unknown") << u"block_ads"_s << ads << qint64(7) << blockAds << -1;
        QTest::newRow("mode never set: system proxy")
            << u"interface_mode"_s << mode << kAbsent << modes << 0;
        QTest::newRow("mode system proxy")
            << u"interface_mode"_s << mode << qint64(1) << modes << 0;
        QTest::newRow("mode adapter tun") << u"interface_mode"_s << mode << qint64(0) << modes << 1;
        QTest::newRow("mode unknown") << u"interface_mode"_s << mode << qint64(2) << modes << -1;
        QTest::newRow("mode negative") << u"interface_mode"_s << mode << qint64(-1) << modes << -1;
        const QString atStart = PrefKeys::pref_setting_connect_at_start;
        QTest::newRow("connect at start never set: off")
            << u"connect_at_start"_s << atStart << kAbsent << blockAds << 1;
        QTest::newRow("connect at start on")
            << u"connect_at_start"_s << atStart << qint64(1) << blockAds << 0;
    }

    void dialogMarksTheStoredValue()
    {
        QFETCH(QString, row);
        QFETCH(QString, key);
        QFETCH(qint64, stored);
        QFETCH(QStringList, labels);
        QFETCH(int, marked);
        // The value has to be written before the row is tapped, because the dialog takes its mark
        // from the store as it opens.
        if (stored != kAbsent)
            QCoro::waitFor(m_prefs->store().setInt(key, stored));

        ChoiceDialog* dialog = openFrom(row);
        QVERIFY(dialog);
        QCOMPARE(dialog->title(), rowNamed(row)->text());
        // Checked before the loop, which indexes options() by the number of labels.
        QCOMPARE(dialog->options().size(), labels.size());
        for (int i = 0; i < labels.size(); ++i) {
            auto* radio = qobject_cast<QRadioButton*>(dialog->options().at(i));
            QVERIFY(radio);
            QCOMPARE(radio->text(), labels.at(i));
            QCOMPARE(radio->accessibleName(), labels.at(i));
            // With marked at -1 no index matches, so every radio must be unchecked. With 1, the
            // first must be off and the second on.
            QCOMPARE(radio->isChecked(), i == marked);
        }
    }

    // "option" is the index to click and "after" the integer expected in the store. Clicking
    // option 0 of block ads must leave 1, clicking option 1 must leave 0.
    void choosingStoresTheValue_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("key");
        QTest::addColumn<qint64>("before");
        QTest::addColumn<int>("option");
        QTest::addColumn<qint64>("after");

        const QString ads = PrefKeys::pref_setting_block_ads;
        const QString mode = PrefKeys::pref_setting_interface_mode;
        QTest::newRow("block ads on") << u"block_ads"_s << ads << kAbsent << 0 << qint64(1);
        QTest::newRow("block ads off") << u"block_ads"_s << ads << qint64(1) << 1 << qint64(0);
        // Choosing the marked option still stores it: the default becomes explicit.
        QTest::newRow("block ads off again") << u"block_ads"_s << ads << kAbsent << 1 << qint64(0);
        QTest::newRow("system proxy") << u"interface_mode"_s << mode << qint64(0) << 0 << qint64(1);
        QTest::newRow("adapter tun") << u"interface_mode"_s << mode << kAbsent << 1 << qint64(0);
        // The 5 matches no mode, so the dialog opens with nothing marked, and a choice must still
        // overwrite it.
        QTest::newRow("unknown mode replaced")
            << u"interface_mode"_s << mode << qint64(5) << 1 << qint64(0);
        const QString atStart = PrefKeys::pref_setting_connect_at_start;
        QTest::newRow("connect at start on")
            << u"connect_at_start"_s << atStart << kAbsent << 0 << qint64(1);
        QTest::newRow("connect at start off")
            << u"connect_at_start"_s << atStart << qint64(1) << 1 << qint64(0);
    }

    void choosingStoresTheValue()
    {
        QFETCH(QString, row);
        QFETCH(QString, key);
        QFETCH(qint64, before);
        QFETCH(int, option);
        QFETCH(qint64, after);
        if (before != kAbsent)
            QCoro::waitFor(m_prefs->store().setInt(key, before));
        // The spy is attached before the dialog opens, so a signal sent during the click itself is
        // counted too.
        QSignalSpy stored(m_page.get(), &Setting::choiceStored);

        ChoiceDialog* dialog = openFrom(row);
        QVERIFY(dialog);
        dialog->options().at(option)->click();
        // The click only starts the write. Waiting for choiceStored first makes sure that getInt()
        // below reads the finished result.
        QTRY_COMPARE(stored.count(), 1);
        QCOMPARE(m_prefs->store().getInt(key), std::optional<qint64>(after));
        QTRY_VERIFY(!m_page->openDialog());
        // Neither choice touches the interface language.
        QCOMPARE(CurrentLocale::instance().value(), LanguageList::localeAt(0));
    }

    // A screen reader (or switch access) works a radio option through its
    // accessible toggle action, which marks it without a click: that is a
    // choice too. Either way one choice is one store, and the dialog closes.
    void choosingThroughAssistiveTechnology_data()
    {
        // "how" selects the route: "click" calls click(), and "toggle" goes through the accessible
        // interface of the button.
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("option");
        QTest::addColumn<qint64>("after");
        QTest::newRow("click adapter tun") << u"click"_s << 1 << qint64(0);
        QTest::newRow("toggle adapter tun") << u"toggle"_s << 1 << qint64(0);
        // The default is marked: toggling it still chooses it, as a click does.
        QTest::newRow("toggle the marked system proxy") << u"toggle"_s << 0 << qint64(1);
    }

    // Counts two signals for one choice: chosen from the dialog and choiceStored from the page.
    // Both must come exactly once, whichever route was taken.
    void choosingThroughAssistiveTechnology()
    {
        QFETCH(QString, how);
        QFETCH(int, option);
        QFETCH(qint64, after);
        const QString key = PrefKeys::pref_setting_interface_mode;
        QSignalSpy stored(m_page.get(), &Setting::choiceStored);
        ChoiceDialog* dialog = openFrom(u"interface_mode"_s);
        QVERIFY(dialog);
        // A spy keeps its own record of signals, so chosen.count() can still be read below even if
        // the dialog is gone by then.
        QSignalSpy chosen(dialog, &ChoiceDialog::chosen);
        QAbstractButton* button = dialog->options().at(option);
        if (how == u"click") {
            button->click();
        } else {
            QAccessibleActionInterface* actions
                = QAccessible::queryAccessibleInterface(button)->actionInterface();
            QVERIFY(actions);
            // An accessible interface offers only the actions that fit its widget, so the toggle
            // action is confirmed before it is used.
            QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
            actions->doAction(QAccessibleActionInterface::toggleAction());
        }
        QTRY_COMPARE(stored.count(), 1);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(m_prefs->store().getInt(key), std::optional<qint64>(after));
        QTRY_VERIFY(!m_page->openDialog());
        // QTRY_COMPARE stops at the first match. The extra 50 ms let a second, late store for the
        // same choice show up before the count is compared again.
        QTest::qWait(50);
        QCOMPARE(stored.count(), 1);
    }

    // Crosses three rows with three ways of leaving, which gives nine data rows with names such as
    // "block_ads, tap outside".
    void dismissingChangesNothing_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("how");
        for (const QString& row : { u"language"_s, u"block_ads"_s, u"interface_mode"_s }) {
            for (const QString& how : { u"escape"_s, u"tap outside"_s, u"arrows, then escape"_s })
                QTest::newRow(qPrintable(row + u", "_s + how)) << row << how;
        }
    }

    void dismissingChangesNothing()
    {
        QFETCH(QString, row);
        QSignalSpy stored(m_page.get(), &Setting::choiceStored);
        // A language choice changes the locale before its write completes, so an empty store alone
        // would not prove that nothing was chosen.
        QSignalSpy localeChanged(&CurrentLocale::instance(), &CurrentLocale::changed);
        ChoiceDialog* dialog = openFrom(row);
        QVERIFY(dialog);
        QFETCH(QString, how);
        // The point (5, 5) lies in the top left corner of the 400 by 600 page, and the click goes
        // to the page's window rather than to a chosen widget.
        if (how == u"tap outside") {
            // Through the window system, as a real tap arrives.
            QTest::mouseClick(m_page->windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
        } else {
            if (how.startsWith(u"arrows")) {
                // Moving through the options only moves the focus.
                const QPointer<ChoiceDialog> open(dialog);
                // The arrow keys need a known start, so the focus is first put on the top option.
                dialog->options().first()->setFocus();
                // The focused widget is looked up again for each key, because the previous key may
                // have moved the focus.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
                // The QPointer turns null if the dialog is deleted, so an arrow key that closes
                // the dialog gives a failed check instead of a read through a dangling pointer.
                QVERIFY(open && open->isVisible());
            }
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        }
        QTRY_VERIFY(!m_page->openDialog());
        // A write started by mistake could finish after the dialog has closed; this pause gives it
        // time to be seen by the spies.
        QTest::qWait(50);
        QCOMPARE(stored.count(), 0);
        QCOMPARE(localeChanged.count(), 0);
        // init() starts each row with a new store, so after a dismissal none of the three keys may
        // exist, whichever row was opened.
        for (const QLatin1String key :
             { PrefKeys::pref_setting_language, PrefKeys::pref_setting_block_ads,
               PrefKeys::pref_setting_interface_mode })
            QVERIFY(!m_prefs->store().getInt(key));
    }

    // Follows one choice through its stages: the locale and the visible texts change during the
    // click, the store follows later, and dialogs opened after that use the new language.
    void languageSwitchesEveryTextAtOnce()
    {
        // Kept as a string before the switch, because the row's own text is about to change.
        const QString englishTitle = rowNamed(u"language"_s)->text();
        ChoiceDialog* dialog = openFrom(u"language"_s);
        QVERIFY(dialog);
        QCOMPARE(dialog->title(), S::current().Language_setting());
        QStringList names;
        for (QAbstractButton* option : dialog->options()) {
            names.append(option->text());
            // The current language is not marked.
            QVERIFY(!option->isCheckable());
        }
        // The order matters as much as the names, since the click below picks Korean by its index:
        // English is 0, Korean is 3.
        QCOMPARE(
            names,
            (QStringList { u"English"_s, u"简体中文"_s, u"繁體中文"_s, u"한국인"_s, u"日本語"_s }));

        QSignalSpy stored(m_page.get(), &Setting::choiceStored);
        // No waiting macro stands between this click and the text checks, so the locale has to
        // change within the click itself.
        dialog->options().at(3)->click();
        // Before the write completes, the page already speaks Korean.
        QCOMPARE(CurrentLocale::instance().value(), LanguageList::localeAt(3));
        const QString korean = S::current().Language_setting();
        // Were the two titles equal, the comparisons after this would pass even if the row had
        // never been re-texted.
        QVERIFY(korean != englishTitle);
        QCOMPARE(rowNamed(u"language"_s)->text(), korean);
        QCOMPARE(rowNamed(u"language"_s)->accessibleName(), korean);
        QCOMPARE(rowNamed(u"official_website"_s)->text(), S::current().Official_website());
        QCOMPARE(m_page->findChild<QLabel*>(u"title"_s)->text(), S::current().Setting());

        QTRY_COMPARE(stored.count(), 1);
        // The stored number is the language's index in LanguageList, the same 3 that was clicked
        // and passed to localeAt().
        QCOMPARE(m_prefs->store().getInt(PrefKeys::pref_setting_language),
                 std::optional<qint64>(3));

        // Dialogs opened afterwards speak the new language too.
        ChoiceDialog* modes = openFrom(u"interface_mode"_s);
        QVERIFY(modes);
        QCOMPARE(modes->options().at(0)->text(), S::current().system_proxy());
    }

    // Each dialog is a dialog named by its title for a screen reader: a
    // pop-up has no title bar to read it from.
    void dialogsAreNamedByTheirTitle_data()
    {
        QTest::addColumn<QString>("row");
        QTest::newRow("language") << u"language"_s;
        QTest::newRow("block ads") << u"block_ads"_s;
        QTest::newRow("interface mode") << u"interface_mode"_s;
    }

    void dialogsAreNamedByTheirTitle()
    {
        QFETCH(QString, row);
        ChoiceDialog* dialog = openFrom(row);
        QVERIFY(dialog);
        // Reads what assistive software is given: the role must be Dialog and the name must equal
        // the text of the row that opened it.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(dialog);
        QCOMPARE(face->role(), QAccessible::Dialog);
        QCOMPARE(face->text(QAccessible::Name), rowNamed(row)->text());
    }

    // "opened" is the full URL expected from the configured site plus the page of the row:
    // download.html for "download", home.html for "official_website".
    void siteRowsOpenOnlyWebAddresses_data()
    {
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("opened"); // empty: nothing opened

        QTest::newRow("download page") << u"https://dl.example.com"_s << u"download"_s
                                       << u"https://dl.example.com/download.html"_s;
        QTest::newRow("official website") << u"https://dl.example.com"_s << u"official_website"_s
                                          << u"https://dl.example.com/home.html"_s;
        // The slash at the end of the site must not be doubled: the result is the same address as
        // for the site without it.
        QTest::newRow("trailing slash") << u"https://dl.example.com/"_s << u"official_website"_s
                                        << u"https://dl.example.com/home.html"_s;
        QTest::newRow("plain http") << u"http://dl.example.com"_s << u"download"_s
                                    << u"http://dl.example.com/download.html"_s;
        // This and the next two sites have a scheme other than http or https, so the click must
        // not reach the opener.
        QTest::newRow("ftp site") << u"ftp://dl.example.com"_s << u"download"_s << QString();
        QTest::newRow("file site") << u"file:///tmp/site"_s << u"download"_s << QString();
        QTest::newRow("script site")
            << u"javascript:alert(1);"_s << u"official_website"_s << QString();
        QTest::newRow("no site configured") << QString() << u"official_website"_s << QString();
    }

    void siteRowsOpenOnlyWebAddresses()
    {
        QFETCH(QString, site);
        QFETCH(QString, row);
        QFETCH(QString, opened);
        // Replaces the page from init() with one for this site. The new page reports to the same
        // m_opened, which is still empty at this point.
        m_page = makePage(site);
        rowNamed(row)->click();
        // Compared right after the click without waiting, so the opener must be called during the
        // click. An empty "opened" column demands an empty list.
        QCOMPARE(m_opened, opened.isEmpty() ? QList<QUrl>() : QList<QUrl> { QUrl(opened) });
        QVERIFY(!m_page->openDialog());
    }

    // The row shows the entry on disk and writes or removes it; systems
    // without an autostart folder get no row at all.
    void startAtLoginWritesTheAutostartEntry()
    {
        // The page from init() is built without an autostart object, which is the case where the
        // row must be missing.
        QVERIFY(!rowNamed(u"start_at_login"_s));

        QTemporaryDir configHome;
        const XdgAutostart autostart(u"test.kestro.Client"_s, u"/usr/bin/kestro"_s,
                                     configHome.path());
        m_page = std::make_unique<Setting>(SettingsController(BuildConfig {}, {}, {}, autostart));
        m_page->show();
        SettingRow* row = rowNamed(u"start_at_login"_s);
        QVERIFY(row);
        QCOMPARE(row->accessibleName(), S::current().Start_at_login());
        QSignalSpy stored(m_page.get(), &Setting::choiceStored);

        // The order matters: the first round starts with no file and turns the entry on, the
        // second finds it on and turns it off.
        for (const bool on : { true, false }) {
            ChoiceDialog* dialog = openFrom(u"start_at_login"_s);
            QVERIFY(dialog);
            QCOMPARE(dialog->title(), S::current().Start_at_login());
            auto* onOption = qobject_cast<QRadioButton*>(dialog->options().at(0));
            auto* offOption = qobject_cast<QRadioButton*>(dialog->options().at(1));
            QCOMPARE(onOption->text(), S::current().on());
            // In the first round "on" is true and no file exists yet, so On must be unmarked and
            // Off marked. In the second round the file is there and the marks are swapped.
            QCOMPARE(onOption->isChecked(), !on); // what is on disk now
            QCOMPARE(offOption->isChecked(), on);
            (on ? onOption : offOption)->click();
            // The dialog must be gone before the next round, or openFrom() would find the old one
            // still open and return that.
            QTRY_VERIFY(!m_page->openDialog());
            QCOMPARE(QFile::exists(autostart.filePath()), on);
        }
        // This row writes a file instead of a preference, yet it must announce each of the two
        // choices through the same signal.
        QCOMPARE(stored.count(), 2);
    }

private:
    // Marks "nothing stored" in the qint64 columns. It is the smallest qint64, which no row stores
    // as a real value; -1 would not do, because "mode negative" stores it.
    static constexpr qint64 kAbsent = std::numeric_limits<qint64>::min();

    // Builds a page whose opener only records the URL in m_opened and reports success, so no
    // browser starts. The opener captures this, so the page must not outlive the test object.
    std::unique_ptr<Setting> makePage(const QString& site)
    {
        BuildConfig config;
        config.downloadSite = site;
        auto page = std::make_unique<Setting>(SettingsController(config, [this](const QUrl& url) {
            m_opened.append(url);
            return true;
        }));
        // A fixed size gives the mouse clicks the same layout to land on in each run.
        page->resize(400, 600);
        page->show();
        return page;
    }

    // Returns null when the page has no row of that name. Some callers use the result unchecked,
    // so they must name a row that exists.
    SettingRow* rowNamed(const QString& name) const { return m_page->findChild<SettingRow*>(name); }

    // Taps the row and waits for its dialog, which opens once the store is read.
    ChoiceDialog* openFrom(const QString& row)
    {
        // Looked up on the current m_page, so a test that needs its own page has to assign it
        // before calling openFrom().
        SettingRow* target = rowNamed(row);
        if (!target)
            return nullptr;
        QTest::mouseClick(target, Qt::LeftButton);
        // Waits for at most two seconds. On a timeout the result is null, which callers must check
        // before they use the dialog.
        if (!QTest::qWaitFor([this] { return m_page->openDialog() != nullptr; }, 2000))
            return nullptr;
        return m_page->openDialog();
    }

    // Members are destroyed in reverse order, so the page goes before the preferences and the app
    // root goes last.
    std::unique_ptr<MyApp> m_app;
    std::unique_ptr<test::TestPreferences> m_prefs;
    std::unique_ptr<Setting> m_page;
    QList<QUrl> m_opened;
};

// QTEST_MAIN creates the application object that initTestCase() reaches through qApp. The moc
// include after it is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(SettingTest)
#include "tst_setting.moc"
