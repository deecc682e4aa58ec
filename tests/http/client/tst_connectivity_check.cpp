/*
 * Runs ConnectivityCheck against a loopback HTTP server and checks how a status, a refusal,
 * silence or an endless page turns into one integer: elapsed milliseconds when reachable, -1
 * otherwise. A test sets up the server's answer, builds the URL from the port the system picked,
 * then blocks in QCoro::waitFor, which keeps the event loop running until the coroutine ends. One
 * test goes through Utils::testConnection instead, tying that call to the configured endpoint.
 */
#include "http/client/ConnectivityCheck.h"
#include "session/Utils.h"
#include "support/LoopbackHttpServer.h"

#include <QAbstractEventDispatcher>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>

using namespace kestro;
using namespace kestro::test;
using namespace std::chrono_literals;

namespace {

// A loopback port with nothing listening on it.
quint16 closedPort()
{
    QTcpServer probe;
    // Port 0 lets the system pick a free port. The number has to be read before close(), since
    // serverPort() returns 0 once the server stops listening.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Timers started with QTimer::singleShot live under the event dispatcher
// until they fire, whether or not what they were for still exists.
int pendingSingleShotTimers()
{
    int count = 0;
    // QSingleShotTimer is internal to Qt, so the children are matched by the class name in their
    // meta-object.
    for (const QObject* child : QAbstractEventDispatcher::instance()->children())
        count += qstrcmp(child->metaObject()->className(), "QSingleShotTimer") == 0;
    return count;
}

} // namespace

class TestConnectivityCheck : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The check honours the system's proxy; a proxy from the environment
        // of the machine running the tests must not catch loopback requests.
        qunsetenv("http_proxy");
        // Environment names are case-sensitive on Unix, so both spellings are cleared.
        qunsetenv("HTTP_PROXY");
        qunsetenv("all_proxy");
        qunsetenv("ALL_PROXY");
    }

    void answerByStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("reachable");
        QTest::newRow("204") << 204 << true;
        QTest::newRow("200 from a portal page") << 200 << true;
        QTest::newRow("201, a success but not this one") << 201 << false;
        QTest::newRow("500") << 500 << false;
        QTest::newRow("404") << 404 << false;
        // No redirect target is given, so there is nothing to follow and the 302 itself is judged.
        QTest::newRow("302 to nowhere") << 302 << false;
    }
    void answerByStatus()
    {
        QFETCH(int, status);
        QFETCH(bool, reachable);
        LoopbackHttpServer server;
        QVERIFY(server.listen(QStringLiteral("127.0.0.1"), 0));
        LoopbackHttpServer::Reply reply
            = LoopbackHttpServer::Reply::withType(status, QByteArray(), "text/plain");
        server.answerAlways(reply);
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/generate_204").arg(server.port()));

        // A baseline, because the dispatcher may already hold timers that have nothing to do with
        // the check.
        const int timersBefore = pendingSingleShotTimers();
        // Loopback answers long before 5 s, so a deadline left running would still be pending when
        // the timers are counted.
        const int answer = QCoro::waitFor(ConnectivityCheck(url, 5s).run());
        // An answer in time leaves no deadline behind to wake the client.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Objects passed to deleteLater() exist until their DeferredDelete event runs. Without the
        // flush above, a timer already on its way out would be counted.
        QCOMPARE(pendingSingleShotTimers(), timersBefore);

        QCOMPARE(answer > 0, reachable);
        // The comparison above would also accept 0 as a failure; the value has to be exactly -1.
        if (!reachable)
            QCOMPARE(answer, -1);
        QCOMPARE(server.requests().size(), 1);
        const LoopbackHttpServer::Request& request = server.requests().first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.target, QByteArray("/generate_204"));
        QVERIFY(request.body.isEmpty());
    }

    void elapsedTimeIsReported()
    {
        LoopbackHttpServer server;
        QVERIFY(server.listen(QStringLiteral("127.0.0.1"), 0));
        server.answerAlways(LoopbackHttpServer::Reply::withType(204, {}, "text/plain"));
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/generate_204").arg(server.port()));
        QElapsedTimer clock;
        clock.start();
        const int answer = QCoro::waitFor(ConnectivityCheck(url).run());
        // Even an answer within the first millisecond must report at least 1, because callers read
        // a positive number as success.
        QVERIFY(answer >= 1);
        // The extra 1 covers that minimum: after 0.4 ms the clock reads 0 while the check reports
        // 1.
        QVERIFY(answer <= clock.elapsed() + 1);
    }

    void shippedCheckUsesTheConfiguredEndpoint()
    {
        LoopbackHttpServer server;
        QVERIFY(server.listen(QStringLiteral("127.0.0.1"), 0));
        server.answerAlways(LoopbackHttpServer::Reply::withType(204, {}, "text/plain"));
        BuildConfig config = BuildConfig::compiledIn();
        // The unusual path shows that the whole configured URL is used, not just its host and
        // port.
        config.connectivityEndpoint
            = QStringLiteral("http://127.0.0.1:%1/elsewhere/generate_204").arg(server.port());

        QVERIFY(QCoro::waitFor(Utils::testConnection(config)) > 0);
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().target, QByteArray("/elsewhere/generate_204"));
    }

    void noAnswerIsFailure_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("connection refused") << 0;
        QTest::newRow("silent server, deadline passes") << 1;
        QTest::newRow("no endpoint configured") << 2;
        QTest::newRow("portal page trickling past the deadline") << 3;
        QTest::newRow("portal page that never ends") << 4;
    }
    void noAnswerIsFailure()
    {
        QFETCH(int, kind);
        LoopbackHttpServer server;
        // Stays empty for kind 2, which is how a missing endpoint reaches the check.
        QUrl url;
        if (kind == 0) {
            url = QUrl(QStringLiteral("http://127.0.0.1:%1/generate_204").arg(closedPort()));
        } else if (kind != 2) {
            using Reply = LoopbackHttpServer::Reply;
            // In the streamed replies, 100 single bytes sent 50 ms apart last 5 s, and 512 pieces
            // of 64 KiB make 32 MiB.
            QVERIFY(server.listen(QStringLiteral("127.0.0.1"), 0));
            // A 200 would count if it ever ended: about 5 s of single
            // bytes, or 32 MiB as fast as they are taken.
            server.answerAlways(kind == 1 ? Reply::never()
                                    : kind == 3
                                    ? Reply::streamed("<html/>", { 1, 100, 50 })
                                    : Reply::streamed("<html/>", { 64 * 1024, 512, 0 }));
            url = QUrl(QStringLiteral("http://127.0.0.1:%1/generate_204").arg(server.port()));
        }
        QElapsedTimer clock;
        clock.start();
        // The endless page is left to the size cap alone.
        const auto deadline = kind == 4 ? std::chrono::milliseconds(20s) : 300ms;
        QCOMPARE(QCoro::waitFor(ConnectivityCheck(url, deadline).run()), -1);
        // Far above the 300 ms deadline but below the 20 s one, so kind 4 passes only if something
        // other than its deadline ended the download.
        QVERIFY(clock.elapsed() < 5000);
    }
};

QTEST_MAIN(TestConnectivityCheck)
#include "tst_connectivity_check.moc"
