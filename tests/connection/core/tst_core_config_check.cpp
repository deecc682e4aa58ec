// The service's core configuration is checked before the core runs it: no
// listener beyond this device, whichever of the forms the core reads.

#include "connection/core/CoreConfigCheck.h"

#include <QTest>

using namespace kestro;

namespace {

// Puts the row's inbound second, after a loopback one that is fine by itself, so the verdict hangs
// on the added one and a check that stopped at the first would be caught.
QByteArray withInbound(const QByteArray& inbound)
{
    return R"({"inbounds":[{"listen":"127.0.0.1","port":10808,"protocol":"socks"},)" + inbound
        + R"(],"outbounds":[{"protocol":"freedom"}]})";
}

} // namespace

class TestCoreConfigCheck : public QObject
{
    Q_OBJECT

private slots:
    void verdict_data()
    {
        QTest::addColumn<QByteArray>("configuration");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("loopback inbounds")
            << withInbound(R"({"listen":"::1","port":10809,"protocol":"http"})") << true;
        QTest::newRow("empty object") << QByteArray("{}") << true;
        QTest::newRow("keys the core does not know") << QByteArray(R"({"cfg":1})") << true;
        // The core cannot run it, so it opens nothing.
        QTest::newRow("not an object") << QByteArray("cfg") << true;
        // Cutting the text at # or // here would leave the string without its closing quote.
        QTest::newRow("comment markers inside a string")
            << withInbound("{\"listen\":\"127.0.0.1\",\"tag\":\"a#b//c/*d\",\"port\":1}") << true;
        QTest::newRow("comments the core skips")
            << QByteArray("// the line's core\n{\"inbounds\":[ /* one */ {\"listen\":"
                          "\"127.0.0.1\",\"port\":1}] # done\n}")
            << true;

        QTest::newRow("inbound on every address")
            << withInbound(R"({"listen":"0.0.0.0","port":10810,"protocol":"http"})") << false;
        QTest::newRow("inbound without listen (every address)")
            << withInbound(R"({"port":10810,"protocol":"http"})") << false;
        // Refused although the name usually means loopback: the text alone doesn't tell what it
        // resolves to.
        QTest::newRow("inbound on a host name")
            << withInbound(R"({"listen":"localhost","port":1})") << false;
        QTest::newRow("legacy inbound") << QByteArray(
            R"({"inbound":{"listen":"0.0.0.0","port":8080,"protocol":"http"},"outbounds":[]})")
                                        << false;
        QTest::newRow("legacy inbound detours")
            << QByteArray(R"({"inboundDetour":[{"listen":"0.0.0.0","port":1080,)"
                          R"("protocol":"socks"},{"port":8080,"protocol":"http"}]})")
            << false;
        // The address is loopback, so it is the key itself that is refused, in whatever case it is
        // written.
        QTest::newRow("legacy key in capitals")
            << QByteArray(R"({"INBOUNDDETOUR":[{"listen":"127.0.0.1","port":1}]})") << false;
        QTest::newRow("inbounds in capitals beside the real ones")
            << QByteArray(R"({"inbounds":[],"Inbounds":[{"listen":"0.0.0.0","port":1}]})") << false;
        QTest::newRow("listen again in capitals")
            << withInbound(R"({"listen":"127.0.0.1","Listen":"0.0.0.0","port":1})") << false;
        // The bytes c5 bf are U+017F, which Unicode case folding turns into s; lower-casing only
        // ASCII letters would miss this second listen.
        QTest::newRow("listen with a long s")
            << withInbound("{\"listen\":\"127.0.0.1\",\"li\xc5\xbften\":\"0.0.0.0\",\"port\":1}")
            << false;
        QTest::newRow("the last of two listen keys wins, as in the core")
            << withInbound(R"({"listen":"127.0.0.1","listen":"0.0.0.0","port":1})") << false;
        QTest::newRow("reverse bridge")
            << QByteArray(R"({"reverse":{"bridges":[{"tag":"b","domain":"r.example"}]}})") << false;
        QTest::newRow("browser forwarder")
            << QByteArray(R"({"browserForwarder":{"listenAddr":"0.0.0.0","listenPort":8000}})")
            << false;
        // Taking the leading # for "not an object" would accept this text, as it does "cfg" above;
        // the comment has to be skipped first.
        QTest::newRow("open inbound behind a leading comment")
            << QByteArray("# the line\n{\"inbound\":{\"listen\":\"0.0.0.0\",\"port\":1}}") << false;
        // The core reads the first value and ignores what follows; a check
        // that cannot read the text the same way refuses it.
        QTest::newRow("text after the object")
            << QByteArray(R"({"inbounds":[{"listen":"0.0.0.0","port":1}]} x)") << false;
    }
    // Runs each row through both entry points, which must agree: problem() is empty exactly when
    // require() doesn't throw, and the exception carries the same text.
    void verdict()
    {
        QFETCH(QByteArray, configuration);
        QFETCH(bool, accepted);
        const QString problem = CoreConfigCheck::problem(configuration);
        QVERIFY2(problem.isEmpty() == accepted, qPrintable(problem));
        bool thrown = false;
        try {
            CoreConfigCheck::require(QString::fromUtf8(configuration));
        } catch (const CoreConfigCheck::Refused& refused) {
            // Set before the comparison, which leaves the function when it fails.
            thrown = true;
            QCOMPARE(QString::fromUtf8(refused.what()), problem);
        }
        // Catches a require() that returns quietly on a refused configuration, since the catch
        // block is then never entered.
        QCOMPARE(thrown, !accepted);
    }
};

// No application object is created: the check works on text alone and needs no event loop.
QTEST_APPLESS_MAIN(TestCoreConfigCheck)
#include "tst_core_config_check.moc"
