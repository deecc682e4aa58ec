/*
 * Sends one request to a loopback server that answers with a redirect, and checks whether
 * ReplyGuard lets it go on under the SameOrigin and AnyWeb rules. Three servers stand for home,
 * another port and another host, so the requests they record show where the client really went.
 * The guard takes part twice: prepare() changes the request before it is sent, and watch() follows
 * the reply and later supplies the body or the breach.
 */
#include "http/client/ReplyGuard.h"
#include "support/LoopbackHttpServer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTest>

using namespace kestro;
using namespace kestro::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Reply = LoopbackHttpServer::Reply;

// Lets the enum travel through a Qt Test data column and come back out with QFETCH.
Q_DECLARE_METATYPE(kestro::ReplyGuard::Redirects)

// Where a redirect may lead, seen on the wire: what reaches the target and
// how the guard names a refusal. Sizes and deadlines are tested with the
// clients that use the guard (the API channel, the update check, icons).
class ReplyGuardTest : public QObject
{
    Q_OBJECT

private slots:
    void redirects_data()
    {
        QTest::addColumn<ReplyGuard::Redirects>("rule");
        QTest::addColumn<QString>("where"); // home, port (same host), host, ftp
        QTest::addColumn<bool>("followed");

        using enum ReplyGuard::Redirects;
        QTest::newRow("same origin: within") << SameOrigin << u"home"_s << true;
        // An origin is scheme, host and port together, so a different port on the same address is
        // already foreign.
        QTest::newRow("same origin: another port") << SameOrigin << u"port"_s << false;
        QTest::newRow("same origin: another host") << SameOrigin << u"host"_s << false;
        QTest::newRow("same origin: ftp") << SameOrigin << u"ftp"_s << false;
        QTest::newRow("any web: within") << AnyWeb << u"home"_s << true;
        QTest::newRow("any web: another port") << AnyWeb << u"port"_s << true;
        QTest::newRow("any web: another host") << AnyWeb << u"host"_s << true;
        // AnyWeb frees the host and the port, but ftp stays refused.
        QTest::newRow("any web: ftp") << AnyWeb << u"ftp"_s << false;
    }

    void redirects()
    {
        QFETCH(ReplyGuard::Redirects, rule);
        QFETCH(QString, where);
        QFETCH(bool, followed);

        LoopbackHttpServer home;
        LoopbackHttpServer otherPort;
        LoopbackHttpServer otherHost;
        QVERIFY(home.listen(u"127.0.0.1"_s, 0));
        QVERIFY(otherPort.listen(u"127.0.0.1"_s, 0));
        QVERIFY(otherHost.listen(u"127.0.0.2"_s, 0));
        const auto origin = [](const LoopbackHttpServer& server) {
            return u"http://%1:%2"_s.arg(server.address()).arg(server.port()).toLatin1();
        };
        // Stays in place for the "ftp" row. Nothing needs to listen there, because the redirect
        // has to be refused before any connection.
        QByteArray target = "ftp://127.0.0.1/end";
        if (where == u"home")
            target = "/end";
        else if (where == u"port")
            target = origin(otherPort) + "/end";
        else if (where == u"host")
            target = origin(otherHost) + "/end";
        // Only /end gets a real answer, so a redirect within home stops after one hop instead of
        // looping.
        home.setHandler([target](const LoopbackHttpServer::Request& request) {
            return request.path() == "/end" ? Reply::withType(200, "arrived", "text/plain")
                                            : Reply::redirect(302, target);
        });
        otherPort.answerAlways(Reply::withType(200, "arrived", "text/plain"));
        otherHost.answerAlways(Reply::withType(200, "arrived", "text/plain"));

        // "arrived" is 7 bytes and loopback is quick, so neither the 1024-byte cap nor the 5 s
        // deadline interferes with the redirect rule.
        const ReplyGuard::Limits caps { 1024, 5s, rule };
        QNetworkRequest request(QUrl(QString::fromLatin1(origin(home) + "/start")));
        request.setRawHeader("Authorization", "for-home-only");
        // Has to come before get(), which takes its own copy of the request; later changes would
        // have no effect.
        ReplyGuard::prepare(request, caps);
        QNetworkAccessManager network;
        QNetworkReply* reply = network.get(request);
        // Attached before the event loop runs again, so the guard is in place when the answer
        // arrives.
        const ReplyGuard* guard = ReplyGuard::watch(reply, caps);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(5000));

        if (followed) {
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QCOMPARE(guard->body(), QByteArray("arrived"));
            QCOMPARE(int(guard->breach()), int(ReplyGuard::Breach::None));
        } else {
            QCOMPARE(int(guard->breach()), int(ReplyGuard::Breach::RedirectRefused));
            QVERIFY(!guard->breachText().isEmpty());
        }
        // What left home never arrived anywhere else unless it was allowed to.
        const qsizetype elsewhere = otherPort.requests().size() + otherHost.requests().size();
        // Counts both foreign servers together: 1 when a redirect to another port or host is
        // followed, 0 for a redirect within home and for every refusal.
        QCOMPARE(elsewhere, followed && where != u"home" ? 1 : 0);
        delete reply;
    }
};

QTEST_GUILESS_MAIN(ReplyGuardTest)
#include "tst_reply_guard.moc"
