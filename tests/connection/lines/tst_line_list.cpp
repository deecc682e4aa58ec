/*
 * Runs LineList and ConnectionMode against a fake line service and a preference store that is
 * emptied before each test. A test first puts its starting state in the store (account, cached
 * lines, selection), then builds the object and runs its init call, which reads that state back.
 * Line answers arrive separately from initLines, so tests that expect a request wait for the call
 * count or the row count. Restarts are only counted, through callbacks handed to the objects under
 * test.
 */
#include "connection/lines/ConnectionMode.h"
#include "connection/lines/LineList.h"
#include "http/model/CacheEncoding.h"
#include "prefs/PrefKeys.h"
#include "support/FakeLineService.h"
#include "support/TestPreferences.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace kestro;
using namespace kestro::test;

namespace {

// The country is the same for every line, so tests tell lines apart by lid, name, type and online.
// Passing std::nullopt for online stands for a line the service gave no online information about.
Line line(const char* lid, const char* name, qint64 type = 1, std::optional<bool> online = true)
{
    Line l;
    l.lid = QString::fromUtf8(lid);
    l.name = QString::fromUtf8(name);
    l.country = QStringLiteral("JP");
    l.type = type;
    l.online = online;
    return l;
}

ResultLines answerWith(QList<Line> lines)
{
    ResultLines result;
    result.code = 200;
    result.entities = std::move(lines);
    return result;
}

} // namespace

class TestLineList : public QObject
{
    Q_OBJECT
private:
    // Shared by every list a test makes, which is how a second list can read what the first one
    // stored.
    TestPreferences m_prefs;
    int m_restarts = 0;

    // The restart callback captures this test object and adds to one counter, so two lists made in
    // the same test count together.
    std::unique_ptr<LineList> makeList(FakeLineService& service)
    {
        auto list
            = std::make_unique<LineList>(service, m_prefs.source(), [this]() -> QCoro::Task<> {
                  ++m_restarts;
                  co_return;
              });
        // The list is the tester's parent, so the model is checked for as long as the list lives
        // and the tester is deleted with it. A broken model signal fails the running test.
        new QAbstractItemModelTester(
            &list->model(), QAbstractItemModelTester::FailureReportingMode::QtTest, list.get());
        return list;
    }

    // Has to run before initLines in tests that expect a request: without these three values the
    // list shows its cache and asks nothing.
    void signIn()
    {
        PreferencesStore& s = m_prefs.store();
        QCoro::waitFor(s.setString(PrefKeys::pref_api_user_email, QStringLiteral("a@b.c")));
        QCoro::waitFor(s.setString(PrefKeys::pref_api_user_token, QStringLiteral("t")));
        QCoro::waitFor(s.setInt(PrefKeys::pref_api_user_uid, 42));
    }

    // Encodes with writeList, the same function the tests use for the expected text, so cached and
    // fresh lists compare as equal strings.
    void cache(const QList<Line>& lines)
    {
        QCoro::waitFor(m_prefs.store().setString(PrefKeys::pref_api_user_lines,
                                                 QString::fromUtf8(writeList(lines))));
    }

private slots:
    void init()
    {
        // Runs before each data row too, so a key written for one row is gone in the next.
        m_prefs.reset();
        m_restarts = 0;
    }

    void signedOutShowsCacheWithoutAsking()
    {
        cache({ line("a", "Tokyo"), line("b", "Osaka") });
        FakeLineService service;
        auto list = makeList(service);
        QCoro::waitFor(list->initLines());
        QCOMPARE(list->model().rowCount(), 2);
        QCOMPARE(list->model().index(1).data(LineListModel::NameRole).toString(),
                 QStringLiteral("Osaka"));
        QCOMPARE(service.linesCalls, 0);
    }

    void freshListEqualToCacheChangesNothing()
    {
        signIn();
        const QList<Line> lines { line("a", "Tokyo") };
        cache(lines);
        FakeLineService service;
        service.linesAnswer = answerWith(lines);
        auto list = makeList(service);
        // Both spies are attached before initLines so that the cache's own load is counted: one
        // signal and one reset. A fresh list treated as different would make either count 2.
        QSignalSpy changed(list.get(), &LineList::linesChanged);
        QSignalSpy reset(&list->model(), &QAbstractItemModel::modelReset);
        QCoro::waitFor(list->initLines());
        QTRY_COMPARE(service.linesCalls, 1);
        // The call count rises when the request is made, perhaps before its answer is handled; the
        // pause gives an unwanted second change time to show.
        QTest::qWait(50);
        QCOMPARE(changed.count(), 1); // the cache only
        QCOMPARE(reset.count(), 1);
    }

    void differentFreshListReplacesCacheAndList()
    {
        signIn();
        cache({ line("a", "Tokyo") });
        FakeLineService service;
        const QList<Line> fresh { line("b", "Seoul", 3, std::nullopt), line("c", "Paris", 0) };
        service.linesAnswer = answerWith(fresh);
        auto list = makeList(service);
        QCoro::waitFor(list->initLines());
        // The cache gives one row and the fresh answer two, so this wait cannot be met by the
        // cached list.
        QTRY_COMPARE(list->model().rowCount(), 2);
        QCOMPARE(m_prefs.store().getString(PrefKeys::pref_api_user_lines),
                 QString::fromUtf8(writeList(fresh)));
        // A line without online information shows as offline.
        QCOMPARE(list->model().index(0).data(LineListModel::OnlineRole).toBool(), false);
    }

    void failedOrEmptyAnswerKeepsWhatIsShown_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("request fails") << true;
        QTest::newRow("answer without lines") << false;
    }
    void failedOrEmptyAnswerKeepsWhatIsShown()
    {
        QFETCH(bool, fails);
        signIn();
        cache({ line("a", "Tokyo") });
        FakeLineService service;
        service.linesFailure = fails;
        // A success code with no lines set, unlike the failing row, where the request itself
        // fails.
        ResultLines noLines;
        noLines.code = 200;
        service.linesAnswer = noLines;
        auto list = makeList(service);
        QCoro::waitFor(list->initLines());
        QTRY_COMPARE(service.linesCalls, 1);
        QTest::qWait(50);
        QCOMPARE(list->model().rowCount(), 1);
        QVERIFY(m_prefs.store().getString(PrefKeys::pref_api_user_lines).has_value());
    }

    void damagedCacheIsIgnoredAndRefetched()
    {
        signIn();
        // The array is never closed and the lid is a number, so no row can come from the cache;
        // the one row awaited below must be the service's.
        QCoro::waitFor(m_prefs.store().setString(PrefKeys::pref_api_user_lines,
                                                 QStringLiteral("[{\"lid\": 5}")));
        FakeLineService service;
        service.linesAnswer = answerWith({ line("a", "Tokyo") });
        auto list = makeList(service);
        QCoro::waitFor(list->initLines());
        QTRY_COMPARE(list->model().rowCount(), 1);
    }

    void storedSelectionNeedsBothKeys_data()
    {
        QTest::addColumn<bool>("withName");
        QTest::addColumn<bool>("withLid");
        QTest::newRow("both") << true << true;
        QTest::newRow("name only") << true << false;
        QTest::newRow("lid only") << false << true;
    }
    void storedSelectionNeedsBothKeys()
    {
        QFETCH(bool, withName);
        QFETCH(bool, withLid);
        if (withName)
            QCoro::waitFor(m_prefs.store().setString(PrefKeys::pref_api_user_selected_line_name,
                                                     QStringLiteral("Tokyo")));
        if (withLid)
            QCoro::waitFor(m_prefs.store().setString(PrefKeys::pref_api_user_selected_line_lid,
                                                     QStringLiteral("a")));
        // With nothing cached and nobody signed in, the selection can come only from the two
        // stored keys. For "name only" the expected value is true && false, so no selection.
        FakeLineService service;
        auto list = makeList(service);
        QCoro::waitFor(list->initLines());
        QCOMPARE(list->selected().has_value(), withName && withLid);
    }

    void choosingALineRestartsOnlyWhenItChanges()
    {
        cache({ line("a", "Tokyo"), line("b", "Osaka") });
        FakeLineService service;
        auto list = makeList(service);
        QCoro::waitFor(list->initLines());

        QCoro::waitFor(list->selectLine(QStringLiteral("b"), QStringLiteral("Osaka")));
        QCOMPARE(m_restarts, 1); // from nothing selected
        QCOMPARE(list->model().index(1).data(LineListModel::SelectedRole).toBool(), true);
        QCOMPARE(list->model().index(0).data(LineListModel::SelectedRole).toBool(), false);
        QCoro::waitFor(list->selectLine(QStringLiteral("b"), QStringLiteral("Osaka")));
        QCOMPARE(m_restarts, 1);
        QCoro::waitFor(list->selectLine(QStringLiteral("a"), QStringLiteral("Tokyo")));
        QCOMPARE(m_restarts, 2);

        // Remembered across runs.
        QTRY_COMPARE(m_prefs.store().getString(PrefKeys::pref_api_user_selected_line_lid),
                     QStringLiteral("a"));
        auto again = makeList(service);
        QCoro::waitFor(again->initLines());
        QCOMPARE(again->selected()->name, QStringLiteral("Tokyo"));
    }

    void connectionModeRestartsOnlyWhenConnectedAndChanged()
    {
        // Captured by reference, so changing it later changes what the mode sees at its next
        // selection.
        bool connected = false;
        int restarts = 0;
        ConnectionMode mode(
            m_prefs.source(), [&] { return connected; },
            [&]() -> QCoro::Task<> {
                ++restarts;
                co_return;
            });
        QCoro::waitFor(mode.initConnectionMode());
        QCOMPARE(mode.value(), QStringLiteral("auto"));

        QCoro::waitFor(mode.selectConnectionMode(QStringLiteral("global")));
        QCOMPARE(restarts, 0); // disconnected: only stored
        connected = true;
        QCoro::waitFor(mode.selectConnectionMode(QStringLiteral("global")));
        QCOMPARE(restarts, 0); // same mode again
        // The only step that is both connected and a real change, global to auto, so the count
        // goes from 0 to 1.
        QCoro::waitFor(mode.selectConnectionMode(QStringLiteral("auto")));
        QCOMPARE(restarts, 1);

        // Reads the same store as a later run would. Global was chosen earlier, so if the last
        // choice had not been stored, global would come back here instead of auto.
        ConnectionMode restored(
            m_prefs.source(), [] { return false; }, []() -> QCoro::Task<> { co_return; });
        QCoro::waitFor(restored.initConnectionMode());
        QCOMPARE(restored.value(), QStringLiteral("auto"));
    }
};

QTEST_GUILESS_MAIN(TestLineList)
#include "tst_line_list.moc"
