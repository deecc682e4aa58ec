// The configuration the core runs under as kvt's exempt user: nothing in it
// may open a listener beyond this device, whatever spelling the core would
// read, and the line's servers are named by address before the core starts.

#include "ConfigPatch.h"

#include <QTest>

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

using kvt::ConfigPatch;
using kvt::IpEndpoint;
using nlohmann::json;

namespace {

const char* kSocks = R"({"tag":"s","protocol":"socks","listen":"127.0.0.1","port":10808})";

// A configuration with our SOCKS inbound, the given extra inbounds and
// outbounds, and further top-level members.
std::string config(const std::string& moreInbounds, const std::string& outbounds,
                   const std::string& rest = {})
{
    // The pieces are pasted as text, so moreInbounds and rest must bring their own leading comma,
    // while outbounds must not. config("", kFreedom) gives one SOCKS inbound and one freedom
    // outbound.
    return std::string(R"({"inbounds":[)") + kSocks + moreInbounds + R"(],"outbounds":[)"
        + outbounds + "]" + rest + "}";
}

const std::string kFreedom = R"({"protocol":"freedom"})";

// Answers from a table, counting what it was asked.
struct TableResolver
{
    std::map<std::string, std::vector<std::string>> table;
    std::vector<std::string> asked;

    // The returned function points back at this object, which must outlive it. A host missing from
    // the table gets an empty entry from operator[] and so an empty answer, which is how a test
    // plays a name that does not resolve. The host is recorded in either case.
    ConfigPatch::Resolver function()
    {
        return [this](const std::string& host) {
            asked.push_back(host);
            std::vector<IpEndpoint> found;
            for (const std::string& literal : table[host])
                found.push_back(*IpEndpoint::parse(literal));
            return found;
        };
    }
};

// The stream argument is a whole member, such as "streamSettings":{...}, without a comma; the
// comma is added here only when there is something to separate.
std::string vmessTo(const std::string& address, const std::string& stream = {})
{
    return R"({"tag":"proxy","protocol":"vmess","settings":{"vnext":[{"address":")" + address
        + R"(","port":443,"users":[{"id":"u"}]}]})" + (stream.empty() ? "" : "," + stream) + "}";
}

} // namespace

// Hands whole configurations to ConfigPatch::apply() as text and reads back the verdict, the
// patched text and the list of servers. The table resolver keeps DNS out of it, so the answers are
// fixed and the lookups can be counted.
class ConfigPatchTest : public QObject
{
    Q_OBJECT

private slots:
    void refused_data()
    {
        QTest::addColumn<std::string>("configuration");
        // The core honours the legacy single inbound and its detours; they
        // would have put a proxy on every address, run by the exempt user.
        QTest::newRow("legacy inbound on every address") << config(
            "", kFreedom, R"(,"inbound":{"protocol":"http","listen":"0.0.0.0","port":8080})");
        QTest::newRow("inbound detour on every address")
            << config("", kFreedom,
                      R"(,"inboundDetour":[{"protocol":"socks","listen":"0.0.0.0","port":1080},)"
                      R"({"protocol":"http","port":8080}])");
        // The listener is on loopback here, so the refusal has to come from the member itself and
        // not from its address.
        QTest::newRow("inbound detour even on loopback") << config(
            "", kFreedom, R"(,"inboundDetour":[{"protocol":"http","listen":"127.0.0.1"}])");
        QTest::newRow("legacy outbound before the line")
            << config("", kFreedom, R"(,"outbound":{"protocol":"freedom"})");
        QTest::newRow("outbound detour")
            << config("", kFreedom, R"(,"outboundDetour":[{"protocol":"freedom"}])");
        QTest::newRow("reverse bridge into this machine")
            << config("", kFreedom, R"(,"reverse":{"bridges":[{"tag":"b","domain":"r.example"}]})");
        QTest::newRow("browser forwarder listens") << config(
            "", kFreedom, R"(,"browserForwarder":{"listenAddr":"0.0.0.0","listenPort":8000})");
        QTest::newRow("unknown key") << config("", kFreedom, R"(,"extra":{})");
        // To a case-sensitive parser this is a separate, unknown member beside the proper
        // "inbounds"; a check of "inbounds" alone would see just the loopback SOCKS entry.
        QTest::newRow("known key in capitals")
            << config("", kFreedom, R"(,"INBOUNDS":[{"protocol":"http","port":1}])");
        // The core's JSON reader takes these as "listen", the last one read
        // winning.
        QTest::newRow("listen again in capitals") << config(
            R"(,{"protocol":"http","listen":"127.0.0.1","LISTEN":"0.0.0.0","port":1})", kFreedom);
        // The bytes c5 bf are UTF-8 for U+017F, which case folding turns into a plain s. An
        // ordinary literal is used because a raw string would pass the backslashes on instead of
        // the bytes.
        QTest::newRow("listen with a long s") << config(
            ",{\"protocol\":\"http\",\"listen\":\"127.0.0.1\",\"li\xc5\xbften\":\"0.0.0.0\"}",
            kFreedom);
        // The name is not in the resolver's table, so the lookup comes back empty.
        QTest::newRow("server that does not resolve") << config("", vmessTo("gone.example"));
        // The proper key holds a literal address that would pass by itself; the second spelling
        // names another server.
        QTest::newRow("server address in capitals")
            << config("",
                      R"({"protocol":"vmess","settings":{"vnext":[{"address":"192.0.2.1",)"
                      R"("ADDRESS":"elsewhere.example","port":443}]}})");
        QTest::newRow("server without port") << config(
            "", R"({"protocol":"trojan","settings":{"servers":[{"address":"192.0.2.1"}]}})");
        // Both names are in the table that refused() fills, so the refusal cannot be blamed on a
        // failed lookup.
        QTest::newRow("servers of one outbound with two names")
            << config("",
                      R"({"protocol":"trojan","settings":{"servers":[)"
                      R"({"address":"line.example","port":443},)"
                      R"({"address":"other.example","port":443}]}})");
    }
    void refused()
    {
        QFETCH(std::string, configuration);
        TableResolver resolver;
        resolver.table["line.example"] = { "203.0.113.5" };
        resolver.table["other.example"] = { "203.0.113.6" };
        const ConfigPatch::Result result
            = ConfigPatch::apply(configuration, 40000, resolver.function());
        // On a wrong acceptance the failure message shows the patched text. A refusal must also
        // give a reason and name no servers, so a caller that looked at the list anyway would find
        // nothing to open.
        QVERIFY2(!result.accepted, result.patched.c_str());
        QVERIFY(!result.problem.empty());
        QVERIFY(result.lineServers().empty());
    }

    void accepted_data()
    {
        QTest::addColumn<std::string>("configuration");
        QTest::newRow("everything a client's core uses") << config(
            R"(,{"tag":"api","protocol":"dokodemo-door","listen":"::1","port":10085,)"
            R"("settings":{"address":"127.0.0.1"}})",
            vmessTo("192.0.2.1") + "," + kFreedom,
            R"(,"log":{"loglevel":"warning"},"api":{"tag":"api","services":["StatsService"]},)"
            R"("dns":{"servers":["192.0.2.53"]},"routing":{"rules":[]},"policy":{},)"
            R"("transport":{},"stats":{},"fakedns":{},"observatory":{})");
        QTest::newRow("a key escaped to plain letters")
            << config(R"(,{"protocol":"http","\u006cisten":"127.0.0.2","port":1})", kFreedom);
    }
    void accepted()
    {
        QFETCH(std::string, configuration);
        // No resolver is passed: the one line server in these rows is a literal address.
        const ConfigPatch::Result result = ConfigPatch::apply(configuration, 40000);
        QVERIFY2(result.accepted, result.problem.c_str());
    }

    // Follows three line outbounds and a freedom one through a single patch: a WebSocket line with
    // a name, an HTTP/2 line with a name and its own TLS server name, and a trojan line that
    // already has a literal address.
    void serversNamedByAddress()
    {
        TableResolver resolver;
        resolver.table["line.example"] = { "203.0.113.5", "203.0.113.9" };
        resolver.table["v6.example"] = { "2001:db8::5" };
        const std::string input = config(
            "",
            vmessTo("line.example",
                    R"("streamSettings":{"network":"ws","security":"tls","wsSettings":{}})")
                + R"(,{"tag":"h2","protocol":"vless","settings":{"vnext":[)"
                  R"({"address":"v6.example","port":8443}]},"streamSettings":{"network":"h2",)"
                  R"("security":"tls","tlsSettings":{"serverName":"cdn.example"}}})"
                + R"(,{"tag":"t","protocol":"trojan","settings":{"servers":[)"
                  R"({"address":"198.51.100.4","port":443}]}},)"
                + kFreedom,
            R"(,"transport":{"wsSettings":{"path":"/shared"}})");
        const ConfigPatch::Result result = ConfigPatch::apply(input, 40000, resolver.function());
        QVERIFY2(result.accepted, result.problem.c_str());
        // A literal needs no resolver; each name is asked once.
        QVERIFY(resolver.asked == (std::vector<std::string> { "line.example", "v6.example" }));

        std::vector<std::string> servers;
        for (const IpEndpoint& server : result.lineServers())
            servers.push_back(server.text());
        // In the order of the outbounds, with IPv6 in brackets; the freedom outbound adds no
        // entry.
        QVERIFY(servers
                == (std::vector<std::string> { "203.0.113.5:443", "[2001:db8::5]:8443",
                                               "198.51.100.4:443" }));

        // Kept non-const on purpose of the lookups below: operator[] on a missing member then
        // yields null, so the comparison fails cleanly, where a const object would have undefined
        // behaviour.
        json patched = json::parse(result.patched);
        json& ws = patched["outbounds"][0];
        QVERIFY(ws["settings"]["vnext"][0]["address"] == json("203.0.113.5"));
        json& wsStream = ws["streamSettings"];
        // The input had neither member. Once the address is numeric, the name would be lost to the
        // TLS handshake and the HTTP request, so it has to move into both.
        QVERIFY(wsStream["tlsSettings"]["serverName"] == json("line.example"));
        QVERIFY(wsStream["wsSettings"]["headers"]["Host"] == json("line.example"));
        // Its own empty settings stay its own; the top level's would not
        // have applied to it.
        QVERIFY(!wsStream["wsSettings"].contains("path"));

        json& h2 = patched["outbounds"][1];
        QVERIFY(h2["settings"]["vnext"][0]["address"] == json("2001:db8::5"));
        // The server name that was given stays cdn.example and is not replaced by v6.example. The
        // HTTP/2 host, which was not given, is filled in from the address, as an array and not as
        // a header.
        QVERIFY(h2["streamSettings"]["tlsSettings"]["serverName"] == json("cdn.example"));
        QVERIFY(h2["streamSettings"]["httpSettings"]["host"] == json::array({ "v6.example" }));

        // Patching the result again changes nothing and asks nobody.
        const ConfigPatch::Result again
            = ConfigPatch::apply(result.patched, 40000, resolver.function());
        // The count runs over both calls: still two, because the patched outbounds hold literal
        // addresses. The text must match byte for byte.
        QCOMPARE(resolver.asked.size(), size_t(2));
        QVERIFY(again.patched == result.patched);
    }

    // The counterpart to the filling-in above: names already in the stream settings win over the
    // one taken from the server address.
    void serverNameKeepsWhatTheStreamSays()
    {
        TableResolver resolver;
        resolver.table["line.example"] = { "192.0.2.10" };
        const std::string input
            = config("",
                     vmessTo("line.example",
                             R"("streamSettings":{"network":"ws","security":"xtls",)"
                             R"("xtlsSettings":{"serverName":"sni.example"},)"
                             R"("wsSettings":{"headers":{"host":"front.example"}}})"),
                     R"(,"transport":{"wsSettings":{"path":"/shared"}})");
        const ConfigPatch::Result result = ConfigPatch::apply(input, 40000, resolver.function());
        QVERIFY2(result.accepted, result.problem.c_str());
        json stream = json::parse(result.patched)["outbounds"][0]["streamSettings"];
        QVERIFY(stream["xtlsSettings"]["serverName"] == json("sni.example"));
        // Comparing the whole object shows two things at once: the lower-case "host" counts as the
        // Host header, so no second one is added, and its value is kept.
        QVERIFY(stream["wsSettings"]["headers"] == json::parse(R"({"host":"front.example"})"));
        // With xtls security the name belongs in xtlsSettings; no tlsSettings may appear beside
        // it.
        QVERIFY(!stream.contains("tlsSettings"));

        // Without settings of its own, the outbound keeps the top level's
        // and gains the Host beside them.
        const ConfigPatch::Result shared = ConfigPatch::apply(
            config("", vmessTo("line.example", R"("streamSettings":{"network":"ws"})"),
                   R"(,"transport":{"wsSettings":{"path":"/shared"}})"),
            40000, resolver.function());
        QVERIFY2(shared.accepted, shared.problem.c_str());
        // Compared whole, so losing the shared path, missing the Host or adding a further member
        // would each fail. An outbound that gets a wsSettings of its own no longer takes the top
        // level's, so the path has to be copied into it.
        json ws = json::parse(shared.patched)["outbounds"][0]["streamSettings"]["wsSettings"];
        QVERIFY2(ws == json::parse(R"({"path":"/shared","headers":{"Host":"line.example"}})"),
                 ws.dump().c_str());
    }
};

// Runs without a QCoreApplication. The moc include below is needed because the Q_OBJECT class is
// defined in this source file.
QTEST_APPLESS_MAIN(ConfigPatchTest)
#include "tst_config_patch.moc"
