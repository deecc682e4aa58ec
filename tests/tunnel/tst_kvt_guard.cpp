// What kvt leaves open and shut as root: the firewall guard's verdicts, the
// rules and routes it owns (and only those), the core's user and the file
// it runs as the core. The network cases run in a network namespace of the
// test's own, on veth links with TEST-NET addresses; they need root and
// are skipped without it.

#include "CoreProcess.h"
#include "Guard.h"
#include "RouteSetup.h"
#include "TunnelAddresses.h"

#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using kvt::CoreProcess;
using kvt::Guard;
using kvt::IpEndpoint;
using kvt::RouteSetup;

namespace {

// A user the test process does not run as, so with this value the guard treats the test's own
// datagrams as anyone else's. It is just a number; no account has to exist.
constexpr uid_t kCoreUid = 4242;

// Standard error is merged in, so a refusal that ip reports there can be searched for too. The
// exit status is dropped; the tests judge the text.
std::string output(const std::string& command)
{
    std::string text;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr)
            text += buffer;
        pclose(pipe);
    }
    return text;
}

bool shell(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

// 0 when a datagram to address:port got past the output hook, else errno
// (EPERM: refused by the firewall).
int sendUdp(const std::string& address, uint16_t port, uint16_t sourcePort = 0,
            const char* device = nullptr)
{
    // Splits a scoped address: "fe80::1%c0" becomes the index of link c0 and the literal
    // "fe80::1". Link-local addresses exist on every link, so the kernel needs that index to
    // choose one.
    std::string literal = address;
    unsigned scope = 0;
    if (const size_t percent = literal.find('%'); percent != std::string::npos) {
        scope = if_nametoindex(literal.substr(percent + 1).c_str());
        literal.resize(percent);
    }
    const auto destination = IpEndpoint::parse(literal, port);
    if (!destination)
        return EINVAL;
    sockaddr_storage storage {};
    const socklen_t length = destination->toSockaddr(storage);
    if (scope != 0)
        reinterpret_cast<sockaddr_in6*>(&storage)->sin6_scope_id = scope;
    const int fd = socket(storage.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    // Ties the socket to one link whatever the routing rules say, which is how a program could try
    // to go round the adapter.
    if (device != nullptr)
        setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, device, static_cast<socklen_t>(strlen(device)));
    if (sourcePort != 0) {
        // The source is an IPv4 address, left at zero for any, so a source port works only with
        // IPv4 destinations.
        sockaddr_in source {};
        source.sin_family = AF_INET;
        source.sin_port = htons(sourcePort);
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source);
    }
    const char payload[] = "kvt";
    const ssize_t sent = sendto(fd, payload, sizeof payload, 0,
                                reinterpret_cast<const sockaddr*>(&storage), length);
    // Saved before close(), which may overwrite errno.
    const int error = sent < 0 ? errno : 0;
    close(fd);
    return error;
}

// The lines are bare addresses and all get port 10086. The local networks are read from the links
// as they are at this moment, so the test's links must be up before the call.
Guard::Settings settings(uid_t coreUid, std::vector<const char*> lines)
{
    Guard::Settings result;
    result.coreUid = coreUid;
    for (const char* line : lines)
        result.lineServers.push_back(*IpEndpoint::parse(line, 10086));
    result.localNetworks = Guard::localNetworks();
    return result;
}

} // namespace

// Runs the scripts and routes kvt makes against a real kernel and watches what happens to
// datagrams. initTestCase() builds the network once for all cases; cases that need it skip when
// m_namespace is false, while the marker and user checks run anywhere.
class KvtGuardTest : public QObject
{
    Q_OBJECT

    bool m_namespace = false;
    std::string m_nft;
    std::string m_ip;

    // Feeds the script to nft on standard input; nft applies a file as one transaction, so a
    // script with an error changes nothing. The result comes from pclose(), which waits for nft to
    // end, so on return the rules are in force.
    bool applyNft(const std::string& script)
    {
        FILE* pipe = popen((m_nft + " -f -").c_str(), "w");
        if (pipe == nullptr)
            return false;
        fwrite(script.data(), 1, script.size(), pipe);
        return pclose(pipe) == 0;
    }

private slots:
    void initTestCase()
    {
        m_nft = Guard::findNft();
        m_ip = RouteSetup::findIp();
        // unshare() comes last, so it is tried only when the other conditions hold. From then on
        // this process and the ip and nft commands it starts see a new, empty network, and the
        // machine's own links and rules stay untouched.
        if (geteuid() != 0 || m_nft.empty() || m_ip.empty() || unshare(CLONE_NEWNET) != 0)
            return;
        // The outer link (c0), a second one (d1) sharing its subnet, and a
        // stand-in adapter: veth pairs whose far ends take the datagrams;
        // the output hook sees each first.
        m_namespace = shell(m_ip + " link set lo up")
            && shell(m_ip + " link add c0 type veth peer name c0far")
            && shell(m_ip + " link add d1 type veth peer name d1far")
            && shell(m_ip + " link add kestro0 type veth peer name kestro0far")
            && shell(m_ip + " link set c0far up") && shell(m_ip + " link set d1far up")
            && shell(m_ip + " link set kestro0far up")
            && shell(m_ip + " addr add 192.0.2.2/24 dev c0")
            && shell(m_ip + " addr add 192.0.2.3/24 dev d1")
            && shell(m_ip + " addr add 10.9.9.9/4 dev d1 noprefixroute")
            && shell(m_ip + " addr add 2001:db8:1::2/64 dev c0 nodad")
            && shell(m_ip + " addr add 198.18.0.1/30 dev kestro0")
            && shell(m_ip + " addr add fdfe:dcba:9876::1/126 dev kestro0 nodad")
            && shell(m_ip + " link set c0 up") && shell(m_ip + " link set d1 up")
            && shell(m_ip + " link set kestro0 up")
            && shell(m_ip + " route add default via 192.0.2.1")
            && shell(m_ip + " -6 route add default via 2001:db8:1::1");
    }

    void localNetworksAreTheLinksSubnets()
    {
        if (!m_namespace)
            QSKIP("needs root, ip and nft (a network namespace of the test's own)");
        const auto found = Guard::localNetworks();
        const auto subnet = [](const char* address, int prefix) {
            return *Guard::subnetOf(*IpEndpoint::parse(address), prefix);
        };
        // Once each, host bits cleared; neither loopback's, the adapter's,
        // link-local ones (the script allows fe80::/10 whole) nor a /4.
        QCOMPARE(found.size(), size_t(2));
        // The order of the two is left open, so either place will do.
        QVERIFY(found[0] == subnet("192.0.2.0", 24) || found[1] == subnet("192.0.2.0", 24));
        QVERIFY(found[0] == subnet("2001:db8:1::", 64) || found[1] == subnet("2001:db8:1::", 64));
        // An IPv4 address has 32 bits, so a prefix of 33 has no subnet.
        QVERIFY(!Guard::subnetOf(*IpEndpoint::parse("192.0.2.1"), 33));
        // A prefix that ends inside a group: 50 bits are three groups of 16 and two bits of the
        // fourth, so ffff is cut to c000 and everything after it is cleared.
        QVERIFY(Guard::subnetOf(*IpEndpoint::parse("2001:db8:1:ffff::9"), 50)->network
                == *IpEndpoint::parse("2001:db8:1:c000::"));
    }

    // A row gives a destination and the expected outcome. Source port 0 lets the kernel choose, an
    // empty device leaves the socket unbound, and asCore decides whether the sender counts as the
    // core's user.
    void verdicts_data()
    {
        QTest::addColumn<std::string>("address");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("sourcePort");
        QTest::addColumn<std::string>("device");
        QTest::addColumn<bool>("asCore");
        QTest::addColumn<bool>("leaves");
        using S = std::string;
        QTest::newRow("the internet") << S("198.51.100.7") << 443 << 0 << S() << false << false;
        QTest::newRow("the internet over IPv6")
            << S("2001:db8:3::7") << 443 << 0 << S() << false << false;
        QTest::newRow("the line, not as the core")
            << S("203.0.113.10") << 10086 << 0 << S() << false << false;
        // Same datagram as the row before; only the user differs, so the pair shows that the
        // exemption hangs on the user as well as the address.
        QTest::newRow("the line as the core")
            << S("203.0.113.10") << 10086 << 0 << S() << true << true;
        // The guard is given this address with port 10086, yet port 443 is expected to leave: what
        // counts here is the server's address, not its port.
        QTest::newRow("the line's IPv6 address as the core")
            << S("2001:db8:2::10") << 443 << 0 << S() << true << true;
        // Being the core is not enough either; the address has to be one of the line's.
        QTest::newRow("elsewhere as the core")
            << S("198.51.100.7") << 443 << 0 << S() << true << false;
        QTest::newRow("the local network") << S("192.0.2.9") << 80 << 0 << S() << false << true;
        QTest::newRow("the local network over IPv6")
            << S("2001:db8:1::9") << 80 << 0 << S() << false << true;
        QTest::newRow("link-local") << S("fe80::1%c0") << 80 << 0 << S() << false << true;
        QTest::newRow("the local resolver") << S("192.0.2.1") << 53 << 0 << S() << false << false;
        QTest::newRow("the local resolver over IPv6")
            << S("2001:db8:1::1") << 53 << 0 << S() << false << false;
        QTest::newRow("a resolver on the internet")
            << S("198.51.100.53") << 53 << 0 << S() << false << false;
        // Binding to c0 avoids the routes into the adapter, so here the firewall alone has to stop
        // the datagram.
        QTest::newRow("bound to the outer link")
            << S("198.51.100.7") << 443 << 0 << S("c0") << false << false;
        QTest::newRow("the local resolver bound to the outer link")
            << S("192.0.2.1") << 53 << 0 << S("c0") << false << false;
        // From client port 68 to server port 67 by broadcast, which a machine needs to keep its
        // own address lease.
        QTest::newRow("DHCP") << S("255.255.255.255") << 67 << 68 << S() << false << true;
        QTest::newRow("the adapter's resolver")
            << S("198.18.0.2") << 53 << 0 << S() << false << true;
        QTest::newRow("the adapter over IPv6")
            << S("fdfe:dcba:9876::2") << 53 << 0 << S() << false << true;
        QTest::newRow("loopback") << S("127.0.0.1") << 53 << 0 << S() << false << true;
    }
    void verdicts()
    {
        if (!m_namespace)
            QSKIP("needs root, ip and nft (a network namespace of the test's own)");
        QFETCH(std::string, address);
        QFETCH(int, port);
        QFETCH(int, sourcePort);
        QFETCH(std::string, device);
        QFETCH(bool, asCore);
        QFETCH(bool, leaves);
        // This test runs as root: root stands for the core in its rows.
        QVERIFY(applyNft(Guard::raiseScript(
            settings(asCore ? 0 : kCoreUid, { "203.0.113.10", "2001:db8:2::10" }))));
        const int error
            = sendUdp(address, static_cast<uint16_t>(port), static_cast<uint16_t>(sourcePort),
                      device.empty() ? nullptr : device.c_str());
        // Released before the comparisons, because a failing QCOMPARE returns at once and would
        // leave the guard standing for the next row.
        QVERIFY(applyNft(Guard::releaseScript()));
        QCOMPARE(error == 0, leaves);
        // Only EPERM shows that the firewall refused; a missing route, for one, would give another
        // error and must not pass for a verdict.
        if (!leaves)
            QCOMPARE(error, EPERM);
    }

    void nextGuardReplacesTheOldAndReleaseIsIdempotent()
    {
        if (!m_namespace)
            QSKIP("needs root, ip and nft (a network namespace of the test's own)");
        // Core user 0 is the test itself, so only the choice of line server decides what passes.
        QVERIFY(applyNft(Guard::raiseScript(settings(0, { "203.0.113.10" }))));
        QCOMPARE(sendUdp("203.0.113.20", 10086), EPERM);
        // Raised again over a standing guard, as the next kvt does.
        QVERIFY(applyNft(Guard::raiseScript(settings(0, { "203.0.113.20" }))));
        // The new line is open and the old one shut: the second script has to replace the first
        // guard's rules and not add to them.
        QCOMPARE(sendUdp("203.0.113.20", 10086), 0);
        QCOMPARE(sendUdp("203.0.113.10", 10086), EPERM);
        const std::string listed = output(m_nft + " list tables");
        // The whole listing is compared, so a second table left over from the first guard would
        // show.
        QCOMPARE(listed, std::string("table inet kestro_guard\n"));
        QVERIFY(applyNft(Guard::releaseScript()));
        QCOMPARE(sendUdp("198.51.100.7", 443), 0);
        // Nothing stands any more, and the script must still succeed, so that cleaning up twice is
        // no error.
        QVERIFY(applyNft(Guard::releaseScript()));
        QCOMPARE(output(m_nft + " list tables"), std::string());
    }

    // Writes names to the marker text and reads them back, then feeds the reader malformed
    // entries.
    void markerKeepsTheLinesNames()
    {
        const auto at = [](const char* literal) { return *IpEndpoint::parse(literal); };
        const Guard::Names names {
            { "line.example", { at("203.0.113.10"), at("2001:db8:2::10") } },
            // Would add a line of its own to the marker if written as is.
            { "evil\nname line.example 198.51.100.66", { at("198.51.100.67") } },
        };
        const std::string text = Guard::markerText(names);
        // rfind() with position 0 can match only at the start, so this asks whether the text
        // begins with the heading.
        QVERIFY2(text.rfind("kvt guard\n", 0) == 0, text.c_str());
        const Guard::Names back = Guard::namesIn(text);
        QCOMPARE(back.size(), size_t(1));
        QVERIFY(back.at("line.example") == names.at("line.example"));

        // One malformed entry per text: no address, an address of three parts, a semicolon in the
        // name, a wrong keyword, a port, an empty name, and a word too many. None may yield a
        // name, not even in part.
        for (const char* hostile :
             { "name a\n", "name b 192.0.2\n", "name c;d 192.0.2.1\n", "named e 192.0.2.1\n",
               "name f 192.0.2.1:53\n", "name  192.0.2.1\n", "name g 192.0.2.1 x\n" })
            QVERIFY2(Guard::namesIn(hostile).empty(), hostile);
    }

    void routesAreOursAndTheCoreNeverEntersTheAdapter()
    {
        if (!m_namespace)
            QSKIP("needs root, ip and nft (a network namespace of the test's own)");
        // Someone else's rule in the band and route in the table.
        QVERIFY(shell(m_ip + " rule add priority 27505 from 192.0.2.123 lookup main"));
        // IPv6 rules are kept apart from IPv4 ones, so a stranger is planted in each family, at
        // different priorities in the band.
        QVERIFY(shell(m_ip + " -6 rule add priority 27500 from 2001:db8:1::123 lookup main"));
        QVERIFY(shell(m_ip + " route add 192.0.2.128/25 dev c0 table 27507"));
        RouteSetup routes(m_ip);
        // Cleaning up runs with the strangers already in place, so it too must tell its own
        // entries from theirs.
        routes.removeLeftovers();
        QVERIFY(routes.install(kCoreUid));

        // With "uid" ip asks the kernel which route that user's traffic would take, so no process
        // has to run as the core.
        const std::string uid = " uid " + std::to_string(kCoreUid);
        for (const char* adapterPeer : { "198.18.0.2", "fdfe:dcba:9876::2" }) {
            const std::string route = output(m_ip + " route get " + adapterPeer + uid);
            // The text of EACCES: the lookup has to end in a refusal, not merely fall through to
            // another link, or the core's traffic could loop into the tunnel it carries.
            QVERIFY2(route.find("Permission denied") != std::string::npos, route.c_str());
        }
        // The same destination leads the core out through c0 and user 4243 into the adapter.
        QVERIFY(output(m_ip + " route get 198.51.100.7" + uid).find("dev c0") != std::string::npos);
        QVERIFY(output(m_ip + " route get 198.51.100.7 uid 4243").find("dev kestro0")
                != std::string::npos);
        QVERIFY(output(m_ip + " route get 198.18.0.2 uid 4243").find("dev kestro0")
                != std::string::npos);

        routes.remove();
        // The strangers' entries are compared as whole output, down to ip's tab and trailing
        // space, so they must be unchanged and alone at their priority or in the table.
        QCOMPARE(output(m_ip + " -4 rule show priority 27505"),
                 std::string("27505:\tfrom 192.0.2.123 lookup main\n"));
        QCOMPARE(output(m_ip + " -6 rule show priority 27500"),
                 std::string("27500:\tfrom 2001:db8:1::123 lookup main\n"));
        QCOMPARE(output(m_ip + " route show table 27507"),
                 std::string("192.0.2.128/25 dev c0 scope link \n"));
        // The stranger's rule is the band's only one left in each family.
        for (const char* family : { " -4", " -6" }) {
            const std::string left = output(m_ip + family + " rule show");
            size_t inBand = 0;
            // Counts the lines that start with 2750, that is priorities 27500 to 27509. The search
            // begins at a newline, so the first line of the listing is not looked at; that is the
            // kernel's local rule at priority 0.
            for (size_t at = left.find("\n2750"); at != std::string::npos;
                 at = left.find("\n2750", at + 1))
                ++inBand;
            QVERIFY2(inBand == 1, left.c_str());
        }
    }

    // User and group are spoiled one at a time beside a good 998, so neither check can hide behind
    // the other.
    void coreUser_data()
    {
        QTest::addColumn<uint>("uid");
        QTest::addColumn<uint>("gid");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("a user of its own") << 998U << 998U << true;
        QTest::newRow("root") << 0U << 998U << false;
        QTest::newRow("root's group") << 998U << 0U << false;
        QTest::newRow("nobody") << 65534U << 998U << false;
        QTest::newRow("nogroup") << 998U << 65534U << false;
        // This is -1 as an unsigned id, which calls such as setresuid() and chown() take to mean
        // "leave as it is", so it can never name a user to switch to.
        QTest::newRow("no id") << 0xffffffffU << 998U << false;
    }
    void coreUser()
    {
        QFETCH(uint, uid);
        QFETCH(uint, gid);
        QFETCH(bool, accepted);
        QCOMPARE(CoreProcess::acceptable({ uid, gid }), accepted);
    }

    void noStandInForTheCoresUser()
    {
        // A missing user is no reason to fall back to a shared one.
        QVERIFY(!CoreProcess::identity("kvt-test-no-such-user"));
        // These accounts normally exist, so here the refusal comes from who they are and not from
        // a failed lookup.
        QVERIFY(!CoreProcess::identity("root"));
        QVERIFY(!CoreProcess::identity("nobody"));
    }

    void coreProgram()
    {
        if (geteuid() != 0)
            QSKIP("needs root: the files must be root's, and one someone else's");
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const std::string base = scratch.path().toStdString();
        // Creates an empty file with an exact owner and mode. The mode is set by chmod() because
        // open() would apply the umask: with 022, a file asked for as 0775 would come out as 0755
        // and the group-writable case would test nothing. An empty path means that a step failed.
        const auto file = [&](const char* name, mode_t mode, uid_t owner = 0) {
            const std::string path = base + "/" + name;
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            close(fd);
            if (fd < 0 || chown(path.c_str(), owner, 0) != 0 || chmod(path.c_str(), mode) != 0)
                return std::string();
            return path;
        };
        const std::string good = file("good", 0755);
        const std::string fifo = base + "/fifo";
        QCOMPARE(mkfifo(fifo.c_str(), 0755), 0);
        const std::string link = base + "/link";
        // The link points at the file that is accepted, so only its being a link can be the reason
        // to refuse it.
        QCOMPARE(symlink(good.c_str(), link.c_str()), 0);
        struct Case
        {
            std::string path;
            bool accepted;
        };
        // Apart from the first, the entries each miss one requirement: a regular file, reached
        // without a link, owned by root, writable by root alone, executable and present.
        const std::vector<Case> cases {
            { good, true },
            // A FIFO would have held kvt in open() for good.
            { fifo, false },
            { link, false },
            { base, false },
            { file("group-writable", 0775), false },
            { file("world-writable", 0757), false },
            { file("someone-elses", 0755, 4242), false },
            { file("not-executable", 0644), false },
            { base + "/missing", false },
        };
        for (const Case& item : cases) {
            std::string problem;
            const int fd = CoreProcess::openProgram(item.path, problem);
            // A descriptor that was opened belongs to the caller.
            if (fd >= 0)
                close(fd);
            QVERIFY2((fd >= 0) == item.accepted, (item.path + ": " + problem).c_str());
            // The reason must be empty on success and filled in on refusal, so a caller can report
            // why the core did not start.
            QCOMPARE(problem.empty(), item.accepted);
        }
    }
};

QTEST_APPLESS_MAIN(KvtGuardTest)
#include "tst_kvt_guard.moc"
