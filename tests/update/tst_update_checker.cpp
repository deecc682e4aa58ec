#include "support/FakeSystemFacts.h"
#include "support/LoopbackHttpServer.h"
#include "support/RecordingScreenContext.h"
#include "update/UpdateChecker.h"

#include <QCoroTask>
#include <QTcpServer>
#include <QTest>

#include <memory>

using namespace kestro;
using namespace kestro::test;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(kestro::OsKind)
Q_DECLARE_METATYPE(kestro::UpdateCheckVariant)
Q_DECLARE_METATYPE(kestro::test::LoopbackHttpServer::Reply)

namespace {

using Reply = LoopbackHttpServer::Reply;

Reply document(const QByteArray& json)
{
    return Reply::withType(200, json.toBase64() + '\n', "text/plain");
}

// A newer release for Windows and macOS, none for Linux.
const QByteArray kNewer = R"({"windows":{"version":2,"name":"1.1.0","force":0,)"
                          R"("url":"https://download.example/win","msg":"Faster"},)"
                          R"("mac":{"version":2,"name":"1.1.0","force":1,)"
                          R"("url":"https://download.example/mac","msg":"Fixes"},"ubuntu":null})";

// The update host on loopback, a client of build 1, and the screen it reports to.
struct Fixture
{
    LoopbackHttpServer server;
    FakeSystemFacts facts;
    RecordingScreenContext screen;
    BuildConfig config;

    Fixture()
    {
        if (!server.listen(u"127.0.0.1"_s, 0))
            qFatal("no loopback port");
        config.downloadSite = u"http://127.0.0.1:%1"_s.arg(server.port());
        facts.build = u"1"_s;
    }

    UpdateOffer check(UpdateCheckVariant variant = UpdateCheckVariant::About,
                      std::chrono::milliseconds timeout = UpdateChecker::kTimeout)
    {
        UpdateChecker checker(config, facts, variant);
        checker.setTimeout(timeout);
        return QCoro::waitFor(checker.check(&screen));
    }
};

} // namespace

// The update check over the network: what it asks the update host, what
// each platform makes of the answer, and that no failure leaves the About
// page's busy indicator turning or says anything to the user.
class UpdateCheckerTest : public QObject
{
    Q_OBJECT

private slots:
    void asksForThePlainDocument()
    {
        Fixture f;
        f.config.downloadSite += u'/'; // written with a slash by mistake
        f.server.answerAlways(document(kNewer));
        f.check();

        QCOMPARE(f.server.requests().size(), 1);
        const auto& request = f.server.requests().first();
        QCOMPARE(request.method, "GET");
        // None of the API's decoration: no signed query, no token.
        QCOMPARE(request.target, "/update");
        QVERIFY(!request.hasHeader("authorization"));
    }

    void offers_data()
    {
        QTest::addColumn<OsKind>("os");
        QTest::addColumn<UpdateCheckVariant>("variant");
        QTest::addColumn<QString>("build");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("forced");

        using enum OsKind;
        using enum UpdateCheckVariant;
        constexpr int nothing = int(UpdateOffer::Kind::Nothing);
        constexpr int latest = int(UpdateOffer::Kind::LatestVersion);
        constexpr int dialog = int(UpdateOffer::Kind::Dialog);
        QTest::newRow("Windows, newer, About") << Windows << About << u"1"_s << dialog << false;
        QTest::newRow("Windows, newer, start-up")
            << Windows << StartUp << u"1"_s << dialog << false;
        QTest::newRow("macOS, one higher and forced") << MacOS << About << u"1"_s << dialog << true;
        QTest::newRow("Linux, About") << Linux << About << u"1"_s << nothing << false;
        QTest::newRow("Linux, start-up") << Linux << StartUp << u"1"_s << nothing << false;
        QTest::newRow("macOS, equal, About") << MacOS << About << u"2"_s << latest << false;
        QTest::newRow("macOS, equal, start-up") << MacOS << StartUp << u"2"_s << nothing << false;
    }

    void offers()
    {
        QFETCH(OsKind, os);
        QFETCH(UpdateCheckVariant, variant);
        QFETCH(QString, build);
        QFETCH(int, kind);
        QFETCH(bool, forced);

        Fixture f;
        f.facts.osKind = os;
        f.facts.build = build;
        f.server.answerAlways(document(kNewer));
        const UpdateOffer offer = f.check(variant);

        QCOMPARE(int(offer.kind), kind);
        QCOMPARE(offer.forced, forced);
        if (offer.kind == UpdateOffer::Kind::Dialog) {
            const QString site = os == OsKind::MacOS ? u"mac"_s : u"win"_s;
            QCOMPARE(offer.url, QUrl(u"https://download.example/"_s + site));
            QCOMPARE(offer.title.endsWith(u" 1.1.0"_s), variant == UpdateCheckVariant::About);
        }
        // The check itself never speaks: showing the offer is the window's.
        QVERIFY(f.screen.messages.isEmpty());
    }

    void failuresEndQuietly_data()
    {
        QTest::addColumn<Reply>("reply");

        QTest::newRow("HTTP 500") << Reply::withType(500, "oops", "text/plain");
        QTest::newRow("HTTP 404 with a valid document") << [] {
            Reply reply = document(kNewer);
            reply.status = 404;
            return reply;
        }();
        QTest::newRow("garbage body") << Reply::withType(200, "<html>hi</html>", "text/html");
        QTest::newRow("empty body") << Reply::withType(200, "", "text/plain");
        QTest::newRow("version as text") << document(R"({"mac":{"version":"2"}})");
        QTest::newRow("top-level array") << document(R"([{"mac":{"version":2}}])");
        QTest::newRow("no answer") << Reply::never();
        // Valid documents behind blanks the reader would skip: only the
        // size cap refuses them, whether or not a length is announced.
        QTest::newRow("over 64 KiB")
            << document(kNewer + QByteArray(UpdateChecker::kMaxBytes, ' '));
        QTest::newRow("over 64 KiB, no length announced")
            << Reply::streamed(kNewer.toBase64(), { 8 * 1024, 16, 0 });
        QTest::newRow("trickling past the deadline")
            << Reply::streamed(kNewer.toBase64(), { 1, 100, 50 });
    }

    // Unreachable, refused, slow or nonsense: nothing for the user, and the
    // indicator goes down again every time.
    void failuresEndQuietly()
    {
        QFETCH(Reply, reply);

        Fixture f;
        f.facts.osKind = OsKind::MacOS;
        f.server.answerAlways(reply);
        const UpdateOffer offer
            = f.check(UpdateCheckVariant::About, std::chrono::milliseconds(400));

        QCOMPARE(int(offer.kind), int(UpdateOffer::Kind::Nothing));
        QCOMPARE(f.screen.busyShown, 1);
        QCOMPARE(f.screen.busyHidden, 1);
        QVERIFY(f.screen.messages.isEmpty());
    }

    // The document carries nothing secret and may be served by another web
    // host (a CDN) the download site redirects to.
    void followsARedirectToAnotherWebHost()
    {
        Fixture f;
        f.facts.osKind = OsKind::MacOS;
        LoopbackHttpServer cdn;
        QVERIFY(cdn.listen(u"127.0.0.2"_s, 0));
        cdn.answerAlways(document(kNewer));
        f.server.answerAlways(
            Reply::redirect(302, u"http://127.0.0.2:%1/update"_s.arg(cdn.port()).toLatin1()));

        QCOMPARE(int(f.check().kind), int(UpdateOffer::Kind::Dialog));
        QCOMPARE(cdn.requests().size(), 1);
    }

    void unreachableHostEndsQuietly()
    {
        Fixture f;
        f.facts.osKind = OsKind::MacOS;
        // A port that was free a moment ago: the connection is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        f.config.downloadSite = u"http://127.0.0.1:%1"_s.arg(probe.serverPort());
        probe.close();

        const UpdateOffer offer = f.check();
        QCOMPARE(int(offer.kind), int(UpdateOffer::Kind::Nothing));
        QCOMPARE(f.screen.busyShown, 1);
        QCOMPARE(f.screen.busyHidden, 1);
    }

    void busyOnlyWhileTheRequestRuns()
    {
        Fixture f;
        f.facts.osKind = OsKind::Windows;
        f.server.answerAlways(Reply::never());
        UpdateChecker checker(f.config, f.facts, UpdateCheckVariant::About);
        checker.setTimeout(std::chrono::milliseconds(300));
        auto task = checker.check(&f.screen);
        QVERIFY(f.server.waitForRequests(1));
        QCOMPARE(f.screen.busyShown, 1);
        QCOMPARE(f.screen.busyHidden, 0);
        QCoro::waitFor(std::move(task));
        QCOMPARE(f.screen.busyHidden, 1);
    }

    void startUpVariantLeavesTheIndicatorAlone()
    {
        Fixture f;
        f.facts.osKind = OsKind::Windows;
        f.server.answerAlways(Reply::withType(500, "", "text/plain"));
        f.check(UpdateCheckVariant::StartUp);
        QCOMPARE(f.screen.busyShown, 0);
        QCOMPARE(f.screen.busyHidden, 0);
    }

    // The About page may close, and take its checker and screen with it,
    // while a check runs.
    void outlivesTheCheckerAndTheScreen()
    {
        Fixture f;
        f.facts.osKind = OsKind::MacOS;
        f.server.answerAlways(document(kNewer));
        auto screen = std::make_unique<RecordingScreenContext>();
        QCoro::Task<UpdateOffer> task = [&] {
            const UpdateChecker checker(f.config, f.facts, UpdateCheckVariant::About);
            return checker.check(screen.get());
        }();
        screen.reset();
        const UpdateOffer offer = QCoro::waitFor(std::move(task));
        QCOMPARE(int(offer.kind), int(UpdateOffer::Kind::Dialog));
    }
};

QTEST_GUILESS_MAIN(UpdateCheckerTest)
#include "tst_update_checker.moc"
