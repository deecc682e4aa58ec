// What kvt accepts before it touches anything as root: its command line,
// the data folder, and the core configuration with the patch it gets.

#include "Arguments.h"
#include "ConfigPatch.h"

#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using kvt::Arguments;
using kvt::ConfigPatch;
using nlohmann::json;

// The argv column in commandLine_data keeps this type in Qt Test's data table, which needs it
// registered as a meta type. The macro has to stand outside any namespace and ahead of its first
// use.
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

const char* kSocks
    = "{\"tag\":\"s\",\"protocol\":\"socks\",\"listen\":\"127.0.0.1\",\"port\":10808}";

// Both arguments are pasted in as raw JSON: inbounds is a comma-separated list without its
// brackets, and rest, when not empty, must begin with a comma because it follows the outbounds
// array directly.
std::string configWith(const std::string& inbounds, const std::string& rest = {})
{
    return "{\"inbounds\":[" + inbounds + "],\"outbounds\":[{\"protocol\":\"freedom\"}]" + rest
        + "}";
}

} // namespace

// A slot whose name ends in _data fills a table, and Qt Test runs the slot of the same name once
// per row. The other slots run once.
class TunnelInputTest : public QObject
{
    Q_OBJECT

private slots:
    void commandLine_data()
    {
        QTest::addColumn<std::vector<std::string>>("argv");
        QTest::addColumn<bool>("accepted");
        using V = std::vector<std::string>;
        QTest::newRow("the tunnel call") << V { "kvt", "-D", "/d", "run", "-c", "stdin" } << true;
        QTest::newRow("release") << V { "kvt", "release" } << true;
        QTest::newRow("release with more") << V { "kvt", "release", "now" } << false;
        // Six arguments, as in the tunnel call, so the count alone cannot refuse it; the verb in
        // the fourth place has to.
        QTest::newRow("release as a folder")
            << V { "kvt", "-D", "/d", "release", "-c", "stdin" } << false;
        QTest::newRow("release spelt otherwise") << V { "kvt", "--release" } << false;
        QTest::newRow("no arguments") << V { "kvt" } << false;
        QTest::newRow("one too many")
            << V { "kvt", "-D", "/d", "run", "-c", "stdin", "x" } << false;
        QTest::newRow("config from a file") << V { "kvt", "-D", "/d", "run", "-c", "/c" } << false;
        QTest::newRow("other verb") << V { "kvt", "-D", "/d", "test", "-c", "stdin" } << false;
        QTest::newRow("options swapped") << V { "kvt", "run", "-c", "stdin", "-D", "/d" } << false;
        QTest::newRow("long option") << V { "kvt", "--D", "/d", "run", "-c", "stdin" } << false;
    }
    void commandLine()
    {
        QFETCH(std::vector<std::string>, argv);
        QFETCH(bool, accepted);
        std::vector<const char*> pointers;
        for (const std::string& arg : argv)
            pointers.push_back(arg.c_str());
        // Ends the array as main's argv ends. The count passed below leaves it out: "kvt release"
        // gives a count of 2 and three pointers.
        pointers.push_back(nullptr);
        const auto command = Arguments::parse(static_cast<int>(argv.size()), pointers.data());
        QCOMPARE(command.has_value(), accepted);
        // A refused command line yields an empty optional, which must not be dereferenced below.
        if (!accepted)
            return;
        // Tells the two accepted forms apart by length, 2 against 6. Another accepted form with
        // two arguments would need a different test here.
        const bool release = argv.size() == 2;
        QCOMPARE(command->kind == Arguments::Command::Kind::Release, release);
        QCOMPARE(command->dataFolder, std::string(release ? "" : "/d"));
    }

    void invokingUser()
    {
        // Only root trusts PKEXEC_UID; anyone else is who they are.
        QCOMPARE(Arguments::invokingUser(1000, "0"), std::optional<uid_t>(1000));
        // An absent variable leaves root as the invoking user, while an empty one is refused in
        // the loop below.
        QCOMPARE(Arguments::invokingUser(0, nullptr), std::optional<uid_t>(0));
        QCOMPARE(Arguments::invokingUser(0, "1000"), std::optional<uid_t>(1000));
        // Leading blanks and signs are forms that strtoul would take. 4294967295 fits 32 bits but
        // equals uid_t(-1), which calls such as chown read as "leave unchanged"; 99999999999 does
        // not fit at all.
        for (const char* bad : { "", "10a", "-1", " 1", "4294967295", "99999999999" })
            QVERIFY2(!Arguments::invokingUser(0, bad), bad);
    }

    void dataFolder()
    {
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const std::string base = scratch.path().toStdString();
        const std::string folder = base + "/data";
        const std::string file = base + "/file";
        const std::string link = base + "/link";
        const std::string others = base + "/others";
        QCOMPARE(mkdir(folder.c_str(), 0700), 0);
        QCOMPARE(mkdir(others.c_str(), 0700), 0);
        QVERIFY(fclose(fopen(file.c_str(), "w")) == 0);
        // The target is a folder accepted under its own path, so the refusal of the link is due to
        // the link itself.
        QCOMPARE(symlink(folder.c_str(), link.c_str()), 0);
        const uid_t me = getuid();
        // Has to differ from the current user, whoever runs the test: 4242 normally, 4343 if that
        // is the current uid.
        const uid_t someoneElse = me == 4242 ? 4343 : 4242;
        // Giving a folder away normally takes root, so failure here is no test failure; it only
        // leaves out the cases that need it. A group of -1 keeps the group unchanged.
        const bool canChown = chown(others.c_str(), someoneElse, static_cast<gid_t>(-1)) == 0;

        struct Case
        {
            std::string path;
            uid_t invoking;
            bool accepted;
        };
        // A trailing slash and a "." component are tolerated, but data/.. is refused although it
        // leads to an existing folder of the same user.
        std::vector<Case> cases {
            { folder, me, true },
            { folder + "/", me, true },
            { base + "/./data", me, true },
            { "data", me, false },
            { "", me, false },
            { base + "/data/..", me, false },
            { base + "/../" + base.substr(1) + "/data", me, false },
            { base + "/missing", me, false },
            { file, me, false },
            { link, me, false },
            { "/", someoneElse, true }, // root's own folder is fine for anyone
        };
        // Run as root, the folder would be root's own and so fine for anyone, like "/" above; the
        // refusal can be expected only for another owner.
        if (me != 0)
            cases.push_back({ folder, someoneElse, false });
        if (canChown) {
            cases.push_back({ others, someoneElse, true });
            // The invoking user must be neither the owner nor root, hence 1000 when the test
            // itself runs as root.
            cases.push_back({ others, me == 0 ? 1000 : me, false });
        }
        for (const Case& item : cases) {
            // An empty text means the folder is accepted; otherwise it holds the reason, which the
            // failure message prints.
            const std::string problem = Arguments::folderProblem(item.path, item.invoking);
            QVERIFY2(problem.empty() == item.accepted,
                     (item.path + " -> " + (problem.empty() ? "accepted" : problem)).c_str());
        }
    }

    void configurationRefused_data()
    {
        QTest::addColumn<std::string>("configuration");
        QTest::newRow("not JSON") << std::string("{inbounds");
        QTest::newRow("an array") << std::string("[]");
        QTest::newRow("no inbounds") << std::string("{\"outbounds\":[{}]}");
        QTest::newRow("inbounds not an array") << std::string("{\"inbounds\":{}}");
        QTest::newRow("no socks inbound")
            << configWith("{\"protocol\":\"http\",\"listen\":\"127.0.0.1\",\"port\":10809}");
        QTest::newRow("socks on another port")
            << configWith("{\"protocol\":\"socks\",\"listen\":\"127.0.0.1\",\"port\":10807}");
        QTest::newRow("socks on ::1 only")
            << configWith("{\"protocol\":\"socks\",\"listen\":\"::1\",\"port\":10808}");
        QTest::newRow("an inbound without listen")
            << configWith(std::string(kSocks) + ",{\"protocol\":\"http\",\"port\":10809}");
        QTest::newRow("an inbound on every address")
            << configWith(std::string(kSocks) + ",{\"protocol\":\"http\",\"listen\":\"0.0.0.0\"}");
        QTest::newRow("an inbound on a LAN address") << configWith(
            std::string(kSocks) + ",{\"protocol\":\"http\",\"listen\":\"192.0.2.1\"}");
        // Refused although the name usually resolves to loopback: listen has to be a literal
        // address.
        QTest::newRow("an inbound on a host name") << configWith(
            std::string(kSocks) + ",{\"protocol\":\"http\",\"listen\":\"localhost\"}");
        QTest::newRow("an inbound on ::")
            << configWith(std::string(kSocks) + ",{\"protocol\":\"http\",\"listen\":\"::\"}");
        QTest::newRow("an inbound that is no object") << configWith(std::string(kSocks) + ",1");
        // Written out by hand because configWith puts in an outbound of its own.
        QTest::newRow("no outbound")
            << std::string("{\"inbounds\":[") + kSocks + "],\"outbounds\":[]}";
        // The brackets balance, so this is valid JSON and is refused for its depth: 100 arrays
        // inside the outer object.
        QTest::newRow("deeply nested")
            << configWith(kSocks, ",\"x\":" + std::string(100, '[') + std::string(100, ']'));
        // The string value alone is kMaxSize long, so the JSON around it takes the whole past the
        // limit whatever the constant is.
        QTest::newRow("too big") << configWith(
            kSocks, ",\"x\":\"" + std::string(ConfigPatch::kMaxSize, 'a') + "\"");
    }
    void configurationRefused()
    {
        QFETCH(std::string, configuration);
        const ConfigPatch::Result result = ConfigPatch::apply(configuration, 40000);
        // A refusal must give a reason and no patched text, so there is nothing a caller could
        // pass on by mistake.
        QVERIFY(!result.accepted);
        QVERIFY(!result.problem.empty());
        QVERIFY(result.patched.empty());
    }

    void configurationAccepted_data()
    {
        QTest::addColumn<std::string>("configuration");
        QTest::newRow("plain") << configWith(kSocks);
        QTest::newRow("port as text")
            << configWith("{\"protocol\":\"socks\",\"listen\":\"127.0.0.1\",\"port\":\"10808\"}");
        QTest::newRow("loopback others")
            << configWith(std::string(kSocks)
                          + ",{\"protocol\":\"http\",\"listen\":\"127.0.0.2\",\"port\":1},"
                            "{\"protocol\":\"http\",\"listen\":\"::1\",\"port\":2}");
        // The same 100 brackets as in the "deeply nested" row, here inside a string: a depth count
        // has to skip string contents.
        QTest::newRow("brackets in strings do not nest")
            << configWith(kSocks, ",\"log\":{\"x\":\"" + std::string(100, '[') + "\"}");
    }
    void configurationAccepted()
    {
        QFETCH(std::string, configuration);
        QVERIFY(ConfigPatch::apply(configuration, 40000).accepted);
    }

    void patchCompletesTheConfiguration()
    {
        // Gives the patch something to do at each point: a socks inbound without settings, an
        // inbound already tagged kvt-dns, a first outbound without a tag, and a routing section
        // with a rule of its own.
        const std::string input = "{\"inbounds\":[" + std::string(kSocks)
            + ",{\"tag\":\"kvt-dns\",\"protocol\":\"http\",\"listen\":\"127.0.0.1\",\"port\":1}],"
              "\"outbounds\":[{\"protocol\":\"vmess\"},{\"tag\":\"direct\",\"protocol\":"
              "\"freedom\"}],"
              "\"routing\":{\"domainStrategy\":\"AsIs\",\"rules\":[{\"type\":\"field\","
              "\"outboundTag\":\"direct\",\"ip\":[\"geoip:private\"]}]}}";
        const ConfigPatch::Result result = ConfigPatch::apply(input, 40001);
        QVERIFY2(result.accepted, result.problem.c_str());
        const json patched = json::parse(result.patched);

        const json& socks = patched["inbounds"][0];
        QVERIFY(socks["settings"]["udp"] == json(true));
        QVERIFY(socks["settings"]["ip"] == json("127.0.0.1"));
        // The input's own kvt-dns inbound made way for ours.
        QCOMPARE(patched["inbounds"].size(), size_t(2));
        // The old entry was http on port 1; the tag stays, but protocol and port are now those of
        // the patch.
        const json& dns = patched["inbounds"][1];
        QVERIFY(dns["tag"] == json("kvt-dns"));
        QVERIFY(dns["protocol"] == json("socks"));
        QVERIFY(dns["listen"] == json("127.0.0.1"));
        QVERIFY(dns["port"] == json(40001));
        QVERIFY(dns["settings"]["udp"] == json(true));

        // The first outbound came without a tag and gets one, since a routing rule can name an
        // outbound only by its tag.
        QVERIFY(patched["outbounds"][0]["tag"] == json("kvt-line"));
        // Rules are tried in order, so the DNS rule has to come first. Behind the input's rule, a
        // query to a private address could leave through "direct" instead.
        const json& rules = patched["routing"]["rules"];
        QCOMPARE(rules.size(), size_t(2));
        QVERIFY(rules[0]["inboundTag"] == json::array({ "kvt-dns" }));
        QVERIFY(rules[0]["outboundTag"] == json("kvt-line"));
        QVERIFY(rules[1]["outboundTag"] == json("direct"));
        QVERIFY(patched["routing"]["domainStrategy"] == json("AsIs"));
    }

    // The first outbound's existing tag is kept and the DNS rule points to it. The input has no
    // routing section, so the patch must also create one.
    void patchKeepsTheLinesOwnTag()
    {
        const std::string input = "{\"inbounds\":[" + std::string(kSocks)
            + "],\"outbounds\":[{\"tag\":\"proxy\",\"protocol\":\"vmess\"}]}";
        const json patched = json::parse(ConfigPatch::apply(input, 40001).patched);
        QVERIFY(patched["outbounds"][0]["tag"] == json("proxy"));
        QVERIFY(patched["routing"]["rules"][0]["outboundTag"] == json("proxy"));
    }

    void dnsUpstream_data()
    {
        QTest::addColumn<std::string>("dns");
        QTest::addColumn<std::string>("upstream");
        QTest::newRow("none") << std::string() << std::string("1.1.1.1:53");
        QTest::newRow("first literal") << std::string(
            "\"dns\":{\"servers\":[\"localhost\",\"https://x/dns-query\",\"9.9.9.9\",\"8.8.8.8\"]}")
                                       << std::string("9.9.9.9:53");
        // Entries may be objects too. The name is skipped, the IPv6 literal is put in brackets,
        // and its port 5353 is not taken over: the upstream keeps port 53.
        QTest::newRow("object address")
            << std::string("\"dns\":{\"servers\":[{\"address\":\"dns.example\"},{\"address\":"
                           "\"2001:db8::53\",\"port\":5353}]}")
            << std::string("[2001:db8::53]:53");
        // Entries without an address or of another type are skipped, not treated as errors, and
        // the default remains.
        QTest::newRow("no literal")
            << std::string("\"dns\":{\"servers\":[\"localhost\",{\"port\":1},7]}")
            << std::string("1.1.1.1:53");
        QTest::newRow("servers not a list")
            << std::string("\"dns\":{\"servers\":\"8.8.8.8\"}") << std::string("1.1.1.1:53");
    }
    void dnsUpstream()
    {
        QFETCH(std::string, dns);
        QFETCH(std::string, upstream);
        // The comma that configWith needs is added only when there is a dns member, since a bare
        // one would make the JSON invalid.
        const ConfigPatch::Result result
            = ConfigPatch::apply(configWith(kSocks, dns.empty() ? dns : "," + dns), 40000);
        QVERIFY2(result.accepted, result.problem.c_str());
        QCOMPARE(result.dnsUpstream.text(), upstream);
    }
};

// Makes a main without an application object, as no test here needs an event loop. The moc include
// has to follow because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_APPLESS_MAIN(TunnelInputTest)
#include "tst_tunnel_input.moc"
