/*
 * Runs the renewal logic against a fake service, a recording screen and a loopback HTTP server, so
 * no real backend is needed. Most tests take their cases from a table in the matching _data slot,
 * and the body builds the object under test, drives its coroutine to the end with QCoro::waitFor
 * and compares the outcome. The preferences held by the fixture are made anew around every test
 * and row. PlanList and Purchase are not handed that store, yet their cache writes are looked up
 * in it, so it must be alive before they are made.
 */
#include "http/model/CacheEncoding.h"
#include "l10n/S.h"
#include "prefs/PreferencesStore.h"
#include "prefs/Settings.h"
#include "renewal/IconFetch.h"
#include "renewal/PlanList.h"
#include "renewal/PlanText.h"
#include "renewal/Purchase.h"
#include "support/FakeRenewalService.h"
#include "support/LoopbackHttpServer.h"
#include "support/RecordingScreenContext.h"
#include "support/TestPreferences.h"

#include <QAbstractItemModelTester>
#include <QNetworkAccessManager>
#include <QTest>

#include <limits>

using namespace kestro;
using namespace Qt::StringLiterals;
using test::FakeRenewalService;
using test::LoopbackHttpServer;
using test::RecordingScreenContext;
using test::TestPreferences;
using Reply = LoopbackHttpServer::Reply;

namespace {

// Prices are in hundredths of the currency unit, so the default 999 stands for $9.99. The plan
// comes unchecked, which lets a test tell a mark it set itself from one the list made.
Plan plan(qint64 pid, double price = 999, const char* unit = "month")
{
    return { .pid = pid,
             .lifetime = u"1"_s,
             .price = price,
             .timeunit = QString::fromUtf8(unit),
             .currency = u"USD"_s,
             .currencysymbol = u"$"_s,
             .identity = {},
             .checked = false };
}

// Row r carries pid 100 + r, so plans(5) holds 100 to 104 and a test can work out the pid it
// expects from a row number.
QList<Plan> plans(int count)
{
    QList<Plan> list;
    for (int i = 0; i < count; ++i)
        list.append(plan(100 + i));
    return list;
}

// Reads the marks through CheckedRole rather than from the plans, so the comparison covers what a
// view would be told.
QList<bool> marks(PlanListModel& model)
{
    QList<bool> checked;
    for (int row = 0; row < model.rowCount(); ++row)
        checked.append(model.index(row).data(PlanListModel::CheckedRole).toBool());
    return checked;
}

} // namespace

// The renewal page's logic: plan texts, the plan list and its choice, the
// purchase up to the payment page, and the guarded icon fetch.
class RenewalTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each data row as well, so nothing one row stores or
    // signs in reaches the next.
    void init() { m_prefs = std::make_unique<TestPreferences>(); }
    // Releasing here keeps two instances from overlapping: the assignment in init would otherwise
    // build the new one before destroying the old.
    void cleanup() { m_prefs.reset(); }

    // An empty expected text means the price cannot be shown. QCOMPARE treats a null and an empty
    // QString as equal, so these rows don't tell the two apart.
    void priceText_data()
    {
        QTest::addColumn<double>("price");
        QTest::addColumn<QString>("shown");
        QTest::newRow("whole") << 3000.0 << u"$30"_s;
        QTest::newRow("one decimal") << 2990.0 << u"$29.90"_s;
        QTest::newRow("two decimals") << 1999.0 << u"$19.99"_s;
        QTest::newRow("cents only") << 5.0 << u"$0.05"_s;
        QTest::newRow("thousands") << 100050.0 << u"$1000.50"_s;
        QTest::newRow("free") << 0.0 << u"$0"_s;
        QTest::newRow("sent with a fraction") << 4990.0 << u"$49.90"_s;
        // 1999.6 rounds to 2000 yet keeps its decimals, while 3000 sent as such reads "$30".
        // Rounding to a whole amount must therefore not switch to the short form.
        QTest::newRow("rounded up to a whole") << 1999.6 << u"$20.00"_s;
        QTest::newRow("rounded down") << 1234.4 << u"$12.34"_s;
        // What no plan costs, and what JSON cannot even say: no price at all
        // (the casts to whole numbers were undefined for these).
        QTest::newRow("largest shown") << 999999999999999.0 << u"$9999999999999.99"_s;
        QTest::newRow("1e15") << 1e15 << QString();
        // The limit applies after rounding: 999999999999999.5 is below 1e15 as sent, but rounds up
        // to it and so gets no text. The double holds the .5 exactly, so the row does test the
        // rounding.
        QTest::newRow("rounds to 1e15") << 999999999999999.5 << QString();
        QTest::newRow("1e19") << 1e19 << QString();
        QTest::newRow("-1e19") << -1e19 << QString();
        QTest::newRow("2^63") << 9223372036854775808.0 << QString();
        QTest::newRow("largest double") << std::numeric_limits<double>::max() << QString();
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << QString();
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << QString();
        QTest::newRow("-infinity") << -std::numeric_limits<double>::infinity() << QString();
        // The minus sign goes between the currency symbol and the digits. Only size rules a price
        // out, not its sign.
        QTest::newRow("negative") << -2990.0 << u"$-29.90"_s;
        // Far too small to reach a cent, this must read like a free plan, without decimals or an
        // exponent.
        QTest::newRow("smallest double") << std::numeric_limits<double>::denorm_min() << u"$0"_s;
    }

    void priceText()
    {
        QFETCH(double, price);
        QFETCH(QString, shown);
        QCOMPARE(PlanText::price(plan(1, price)), shown);
    }

    // The known unit is compared with the current catalogue's word instead of a fixed one, so the
    // test holds in whatever language is active. Without a lifetime the unit stands alone, with no
    // leading space.
    void termText()
    {
        Plan months = plan(1, 100, "months");
        months.lifetime = u"12"_s;
        QCOMPARE(PlanText::term(months), u"12 "_s + S::current().months());
        // A unit the catalogue does not know reads as sent.
        Plan days = plan(2, 100, "days");
        days.lifetime = u"7"_s;
        QCOMPARE(PlanText::term(days), u"7 days"_s);
        days.lifetime.reset();
        QCOMPARE(PlanText::term(days), u"days"_s);
    }

    // After the load the fourth plan is chosen; with fewer, the last, so
    // "Renewal" always buys the tile drawn as chosen.
    void selectionAfterLoad_data()
    {
        // The chosen row is the smaller of 3 and count - 1: three plans give row 2, six give row
        // 3, and an empty list gives none.
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("chosen"); // -1: none
        QTest::newRow("none") << 0 << -1;
        QTest::newRow("one") << 1 << 0;
        QTest::newRow("three") << 3 << 2;
        QTest::newRow("four") << 4 << 3;
        QTest::newRow("six") << 6 << 3;
    }

    void selectionAfterLoad()
    {
        QFETCH(int, count);
        QFETCH(int, chosen);
        FakeRenewalService service;
        service.planList = plans(count);
        // The guard keeps the empty case from indexing into an empty list. With four plans row 0
        // arrives marked, and the marks expected afterwards are false, false, false, true.
        if (count > 0)
            service.planList[0].checked = true; // the service's own mark gives way
        PlanList list(service);
        // Attached before the load so that it watches the model's change signals while the plans
        // come in. In QtTest mode a broken model rule counts as a failure of this test.
        QAbstractItemModelTester tester(&list.model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCoro::waitFor(list.load());

        QList<bool> expected(count, false);
        if (chosen >= 0)
            expected[chosen] = true;
        QCOMPARE(marks(list.model()), expected);
        QCOMPARE(list.selectedRow(), chosen >= 0 ? std::optional(chosen) : std::nullopt);
        // With no plans there is no selected plan to dereference, so the pid is compared only when
        // a row is expected. Row 3 must give pid 103.
        if (chosen >= 0)
            QCOMPARE(list.selectedPlan()->pid, std::optional<qint64>(100 + chosen));
        // Asked whether or not anybody is signed in.
        QCOMPARE(service.planCalls, 1);
    }

    void clickChoosesByPid()
    {
        FakeRenewalService service;
        service.planList = plans(5);
        // Choosing row 1 must now mark rows 1 and 2, since both carry pid 101, while selectedRow
        // still names a single row, the first of them.
        service.planList[2].pid = 101; // shares the second plan's pid
        PlanList list(service);
        QCoro::waitFor(list.load());
        list.choose(1);
        QCOMPARE(marks(list.model()), (QList<bool> { false, true, true, false, false }));
        QCOMPARE(list.selectedRow(), std::optional(1));
        // Pid 104 is unique, so this choice also has to clear both marks left by the shared pid.
        list.choose(4);
        QCOMPARE(marks(list.model()), (QList<bool> { false, false, false, false, true }));
        QCOMPARE(list.selectedPlan()->pid, std::optional<qint64>(104));
    }

    // The cache shows at once with the service's marks; an equal answer is
    // not written again; a failed call leaves the cached marks alone.
    void cacheAndFreshList()
    {
        PreferencesStore& store = m_prefs->store();
        // The cached mark sits on row 1, while a completed load of five plans chooses row 3. The
        // row that is marked later therefore tells whether the cache or the answer decided.
        QList<Plan> cached = plans(5);
        cached[1].checked = true;
        QCoro::waitFor(store.set(Settings::plans, QString::fromUtf8(writeList(cached))));

        FakeRenewalService service;
        service.planList = cached;
        // Removed behind the list's back while the call is out: a write
        // would bring it back.
        service.beforePlansAnswer = [&store] { store.remove(Settings::plans); };
        PlanList list(service);
        QCoro::waitFor(list.load());
        // The service's answer equals the cached list, so no write may follow and the removed
        // entry has to stay away. The choice still moves to row 3, so choosing does not depend on
        // the answer being new.
        QVERIFY(!store.get(Settings::plans));
        QCOMPARE(marks(list.model()), (QList<bool> { false, false, false, true, false }));

        // The first part ended with the entry removed, so the cache is filled again for the
        // offline case.
        QCoro::waitFor(store.set(Settings::plans, QString::fromUtf8(writeList(cached))));
        FakeRenewalService unreachable;
        unreachable.failPlans = true;
        PlanList offline(unreachable);
        // The failed call is reported as false and not thrown. The load after it must leave row 1
        // marked and not move the choice to row 3.
        QCOMPARE(QCoro::waitFor(offline.initPlans()), false);
        QCoro::waitFor(offline.load());
        QCOMPARE(marks(offline.model()), (QList<bool> { false, true, false, false, false }));

        // A different answer is stored as sent, marks included.
        FakeRenewalService changed;
        changed.planList = plans(2);
        PlanList fresh(changed);
        QCoro::waitFor(fresh.load());
        // The load chooses the last of the two plans in the model, but the stored text has both
        // unchecked. The page's own choice must not leak into the cache.
        QCOMPARE(store.get(Settings::plans)->toUtf8(), writeList(plans(2)));
    }

    // Nothing signs in here, and the order of steps is what counts: the sign-in check comes before
    // both the busy display and the call, so the only trace is one message.
    void signedOutPurchaseNeverReachesTheService()
    {
        FakeRenewalService service;
        RecordingScreenContext screen;
        Purchase purchase(service, &screen);
        const Purchase::Methods methods = QCoro::waitFor(purchase.loadMethods());
        QCOMPARE(methods.outcome, Purchase::Methods::Outcome::SignedOut);
        QCOMPARE(service.methodCalls, 0);
        QCOMPARE(screen.messages, QStringList { S::current().please_login_first() });
        QCOMPARE(screen.busyShown, 0);
    }

    // A refusal and a missing answer are different outcomes: any reply, even with code 10020, is
    // Ready with an empty list, while a call that fails is Failed.
    void paymentMethods_data()
    {
        QTest::addColumn<qint64>("code");
        QTest::addColumn<bool>("fail");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("shown");
        QTest::newRow("offered") << qint64(200) << false << int(Purchase::Methods::Outcome::Ready)
                                 << 2;
        // The dialog still opens, with "Cancel" alone.
        QTest::newRow("refused") << qint64(10020) << false << int(Purchase::Methods::Outcome::Ready)
                                 << 0;
        QTest::newRow("no answer")
            << qint64(200) << true << int(Purchase::Methods::Outcome::Failed) << 0;
    }

    void paymentMethods()
    {
        QFETCH(qint64, code);
        QFETCH(bool, fail);
        QFETCH(int, outcome);
        QFETCH(int, shown);
        m_prefs->signIn();
        FakeRenewalService service;
        service.methods = { { .name = u"Alipay"_s, .pm = u"alipay"_s },
                            { .name = u"PayPal"_s, .pm = u"paypal"_s } };
        service.methodCode = code;
        service.failMethods = fail;
        RecordingScreenContext screen;
        Purchase purchase(service, &screen);
        const Purchase::Methods methods = QCoro::waitFor(purchase.loadMethods());
        QCOMPARE(int(methods.outcome), outcome);
        QCOMPARE(methods.list.size(), shown);
        QCOMPARE(screen.busyShown, 1);
        // Hiding is checked for all three rows, the failed call included, because a busy display
        // left up would outlast the purchase step.
        QCOMPARE(screen.busyHidden, 1);
        const std::optional<QString> stored = m_prefs->store().get(Settings::paymentMethods);
        // Only a list with entries is written. A refused or failed call leaves no entry behind,
        // and what is stored must read back equal to the list returned.
        QCOMPARE(stored.has_value(), shown > 0);
        if (stored)
            QCOMPARE(readList<PaymentMethod>(stored->toUtf8()), methods.list);
    }

    // Only http and https pages are handed back for opening. The other schemes and an empty
    // address end with one message, and a refusal opens nothing even though its address would
    // pass.
    void orderOpensOnlyAWebPage_data()
    {
        QTest::addColumn<qint64>("code");
        QTest::addColumn<QString>("payUrl");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QStringList>("messages");
        const QString invalid = S::current().payment_page_invalid();
        QTest::newRow("https") << qint64(200) << u"https://pay.example/o/1"_s << true
                               << QStringList();
        QTest::newRow("http") << qint64(200) << u"http://127.0.0.1:5087/pay/1"_s << true
                              << QStringList();
        QTest::newRow("script") << qint64(200) << u"javascript:alert(1)"_s << false
                                << QStringList { invalid };
        QTest::newRow("file") << qint64(200) << u"file:///etc/passwd"_s << false
                              << QStringList { invalid };
        QTest::newRow("custom scheme")
            << qint64(200) << u"alipays://pay?x=1"_s << false << QStringList { invalid };
        QTest::newRow("empty") << qint64(200) << QString() << false << QStringList { invalid };
        // The API layer shows the service's own message for a refusal.
        QTest::newRow("refused") << qint64(10017) << u"https://pay.example/o/1"_s << false
                                 << QStringList();
    }

    void orderOpensOnlyAWebPage()
    {
        QFETCH(qint64, code);
        QFETCH(QString, payUrl);
        QFETCH(bool, opened);
        QFETCH(QStringList, messages);
        m_prefs->signIn(); // an order follows the methods, which need a sign-in
        FakeRenewalService service;
        service.orderCode = code;
        service.orderAnswer.payUrl = payUrl;
        RecordingScreenContext screen;
        Purchase purchase(service, &screen);
        const std::optional<QUrl> page = QCoro::waitFor(purchase.placeOrder(4, u"alipay"_s));
        QCOMPARE(page.has_value(), opened);
        if (page)
            QCOMPARE(*page, QUrl(payUrl));
        QCOMPARE(screen.messages, messages);
        // The count itself is left open here; what matters is that every show is matched by a
        // hide, whichever way the order ends.
        QCOMPARE(screen.busyHidden, screen.busyShown);
        // Holds for the rejected addresses too: the page address arrives in the order's answer, so
        // it can be judged only once the order has been placed, and it must not lead to a second
        // order.
        QCOMPARE(service.orders.size(), 1);
        QCOMPARE(service.orders.first().pid, 4);
        QCOMPARE(service.orders.first().pm, u"alipay"_s);
        QVERIFY(!service.orders.first().tradeNo); // goes as null
    }

    void iconFetch_data()
    {
        QTest::addColumn<QString>("path"); // empty: not a web address
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("kept");
        const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'/>";
        QTest::newRow("small picture") << u"/ok.svg"_s << svg << true;
        // One byte over the limit, so the row tests the boundary itself.
        QTest::newRow("oversized")
            << u"/big.svg"_s << QByteArray(IconFetch::kMaxBytes + 1, 'x') << false;
        // The body is the same small picture that the first row keeps. What must get it dropped is
        // the filler streamed ahead of it, 8 pieces of 64 KiB, or 524288 bytes, which can only be
        // counted as they arrive.
        QTest::newRow("oversized, no length announced") << u"/stream.svg"_s << svg << false;
        QTest::newRow("not found") << u"/missing.svg"_s << QByteArray() << false;
        QTest::newRow("file scheme") << QString() << svg << false;
    }

    void iconFetch()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(bool, kept);
        LoopbackHttpServer server;
        QVERIFY(server.listen(u"127.0.0.107"_s, 5087));
        // The body is captured by value, so the handler owns its copy for as long as the server
        // keeps it. The 404 answer carries text on purpose: a fetch that ignored the status would
        // return "gone" instead of nothing.
        server.setHandler([body](const LoopbackHttpServer::Request& request) {
            if (request.path() == "/missing.svg")
                return Reply::withType(404, "gone", "text/plain");
            if (request.path() == "/stream.svg") {
                Reply reply = Reply::streamed(body, { 64 * 1024, 8, 0 });
                reply.contentType = "image/svg+xml";
                return reply;
            }
            return Reply::withType(200, body, "image/svg+xml");
        });
        QNetworkAccessManager network;
        const QUrl url = path.isEmpty() ? QUrl(u"file:///etc/hostname"_s)
                                        : QUrl(u"http://127.0.0.107:5087"_s + path);
        const QByteArray fetched = QCoro::waitFor(IconFetch::fetch(&network, url));
        // Each kind of failure gives the same empty array, so the caller has one case to handle.
        // For the file address the server must also have seen no request.
        QCOMPARE(fetched, kept ? body : QByteArray());
        if (path.isEmpty())
            QVERIFY(server.requests().isEmpty());
    }

    // A byte now and then never lets the silence time-out fire; the wait
    // for a picture still ends.
    void iconFetchEndsAtTheDeadline()
    {
        LoopbackHttpServer server;
        QVERIFY(server.listen(u"127.0.0.107"_s, 5087));
        const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'/>";
        // About 5 s of single blanks, then a valid picture.
        server.answerAlways(Reply::streamed(svg, { 1, 100, 50 }));
        QNetworkAccessManager network;
        // The size limit is spelled out only because the deadline is the parameter after it.
        const QByteArray fetched = QCoro::waitFor(
            IconFetch::fetch(&network, QUrl(u"http://127.0.0.107:5087/slow.svg"_s),
                             IconFetch::kMaxBytes, std::chrono::milliseconds(300)));
        QVERIFY(fetched.isEmpty());
    }

private:
    // Null outside a running test. Objects local to a test are destroyed before cleanup runs, so
    // they never outlive the preferences they use.
    std::unique_ptr<TestPreferences> m_prefs;
};

// Supplies the application object whose event loop the network replies and QCoro::waitFor depend
// on.
QTEST_MAIN(RenewalTest)
#include "tst_renewal.moc"
