// kvt: the privileged program of the client's tunnel mode on Linux. It
// takes the adapter, runs the proxy core without privilege, and carries the
// machine's TCP and UDP through the core's SOCKS5 port on the kernel's own
// TCP stack (PacketPump turns flows around to our listener, RelayLoop
// relays them). Its stdout is the client's lifeline: two words, then
// silence until the client closes it. A firewall guard stands from before
// the core starts until the client closes the lifeline or runs
// `kvt release`: whatever else ends kvt, nothing leaves beside the tunnel.

#include "Arguments.h"
#include "ConfigPatch.h"
#include "CoreProcess.h"
#include "ExitCode.h"
#include "FlowTable.h"
#include "Guard.h"
#include "Lifeline.h"
#include "ListenerOwner.h"
#include "Log.h"
#include "PacketPump.h"
#include "RelayLoop.h"
#include "RouteSetup.h"
#include "TunDevice.h"
#include "TunnelAddresses.h"
#include "UdpQueue.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kvt;

namespace {

// Each packet costs the packet thread a read and a write whatever its size,
// so the largest frames carry the most: through v2ray, 65520 moved about
// 10% more down and 20-40% more up than 9000 (1500: half of 9000).
constexpr int kMtu = 65520;
constexpr auto kCoreStartLimit = std::chrono::seconds(10);

void say(const char* word)
{
    const std::string line = std::string(word) + "\n";
    [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, line.data(), line.size());
}

// The configuration, read to its end; nothing when it is too big.
std::optional<std::string> readConfiguration()
{
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
        if (text.size() > ConfigPatch::kMaxSize)
            return std::nullopt;
    }
    return text;
}

uint16_t freeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_storage address {};
    const socklen_t length = IpEndpoint::parse("127.0.0.1")->toSockaddr(address);
    sockaddr_storage bound {};
    socklen_t boundLength = sizeof bound;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0
        && getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength) == 0)
        port = IpEndpoint::fromSockaddr(bound)->port;
    close(fd);
    return port;
}

bool accepts(const IpEndpoint& server)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_storage address {};
    const socklen_t length = server.toSockaddr(address);
    const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    close(fd);
    return connected;
}

// Every relayed connection holds six descriptors.
void raiseDescriptorLimit()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// The guard comes down only when the client closed the lifeline; any other
// end (a signal, the core's death, a failure) leaves it and its marker, and
// the next kvt or `kvt release` takes them over.
class GuardHold
{
public:
    explicit GuardHold(const Guard& guard)
        : m_guard(guard)
    {
    }
    ~GuardHold()
    {
        if (m_raised && Lifeline::clientClosed())
            m_guard.release();
    }
    GuardHold(const GuardHold&) = delete;
    GuardHold& operator=(const GuardHold&) = delete;

    // Once raised, a failed replacement still leaves a guard to take down.
    bool raise(const Guard::Settings& settings)
    {
        const bool raised = m_guard.raise(settings);
        m_raised = m_raised || raised;
        return raised;
    }

private:
    const Guard& m_guard;
    bool m_raised = false;
};

// What was set up, taken down in one order whatever ended the run.
class Teardown
{
public:
    Teardown(RouteSetup& routes, CoreProcess& core, TunDevice& adapter)
        : m_routes(routes)
        , m_core(core)
        , m_adapter(adapter)
    {
    }
    ~Teardown()
    {
        m_routes.remove();
        m_routes.revertResolver();
        if (m_stop >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = write(m_stop, &one, sizeof one);
        }
        for (std::thread* thread : { &m_packets, &m_relays }) {
            if (thread->joinable())
                thread->join();
        }
        m_core.stop();
        m_adapter.close();
        if (m_stop >= 0)
            close(m_stop);
    }
    Teardown(const Teardown&) = delete;
    Teardown& operator=(const Teardown&) = delete;

    void startThreads(PacketPump& pump, RelayLoop& loop)
    {
        m_stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        m_packets = std::thread([&pump, this] { pump.run(m_stop); });
        m_relays = std::thread([&loop, this] { loop.run(m_stop); });
    }

private:
    RouteSetup& m_routes;
    CoreProcess& m_core;
    TunDevice& m_adapter;
    int m_stop = -1;
    std::thread m_packets;
    std::thread m_relays;
};

int tunnel(const std::string& dataFolder)
{
    Lifeline lifeline;
    if (!lifeline.arm()) {
        Log::failure("cannot take over the signals", errno);
        return exitcode::kSystemError;
    }
    say("started");

    const auto configuration = readConfiguration();
    if (!configuration) {
        Log::line("the configuration is larger than 1 MiB");
        return exitcode::kBadConfiguration;
    }
    const uint16_t dnsPort = freeLoopbackPort();
    Guard::Names lineNames;
    const ConfigPatch::Result patch
        = ConfigPatch::apply(*configuration, dnsPort, [&lineNames](const std::string& host) {
              // A guard a killed kvt left blocks DNS; its marker keeps what
              // the line's names were then.
              std::vector<IpEndpoint> found = ConfigPatch::resolveWithSystem(host);
              if (found.empty())
                  found = Guard::remembered(host);
              lineNames[host] = found;
              return found;
          });
    if (!patch.accepted) {
        Log::line("configuration refused: " + patch.problem);
        return exitcode::kBadConfiguration;
    }
    const std::string coreProgram = CoreProcess::locate();
    if (coreProgram.empty()) {
        Log::line("the proxy core (v2ray) is neither beside kvt nor on PATH");
        return exitcode::kCoreUnavailable;
    }
    const auto identity = CoreProcess::identity();
    if (!identity) {
        Log::line(std::string("the core's user ") + CoreProcess::kUser
                  + " is missing, or is root or nobody; the package makes it");
        return exitcode::kCoreUnavailable;
    }
    const IpEndpoint socksServer = *IpEndpoint::parse("127.0.0.1", ConfigPatch::kSocksPort);
    const IpEndpoint dnsServer = *IpEndpoint::parse("127.0.0.1", dnsPort);
    const std::string ip = RouteSetup::findIp();
    if (ip.empty()) {
        Log::line("neither /usr/sbin/ip nor /sbin/ip is there");
        return exitcode::kSystemError;
    }
    const std::string nft = Guard::findNft();
    if (nft.empty()) {
        Log::line("neither /usr/sbin/nft nor /sbin/nft is there: no tunnel without its guard");
        return exitcode::kSystemError;
    }
    raiseDescriptorLimit();

    TunDevice adapter;
    switch (adapter.open(TunnelAddresses::kAdapter)) {
    case TunDevice::Outcome::Busy:
        Log::line("another kvt tunnel runs");
        return exitcode::kTunnelBusy;
    case TunDevice::Outcome::Failed:
        Log::failure("cannot create the adapter", adapter.error());
        return exitcode::kSystemError;
    case TunDevice::Outcome::Opened:
        break;
    }
    // After the adapter: a second tunnel meets the adapter's lock (75)
    // before it could find its own core's port taken.
    if (dnsPort == 0 || accepts(socksServer)) {
        Log::line("127.0.0.1:10808 is taken by another program");
        return exitcode::kCoreUnavailable;
    }
    // Before anything of ours can carry traffic, and replacing a guard a
    // killed kvt left without a moment's gap.
    const Guard guard(nft);
    GuardHold guardHold(guard);
    Guard::Settings guarded { identity->uid, patch.lineServers(), Guard::localNetworks(),
                              lineNames };
    if (!guardHold.raise(guarded))
        return exitcode::kSystemError;
    RouteSetup routes(ip);
    CoreProcess core;
    // Made before the teardown, so its threads are joined before these go.
    FlowTable flows;
    UdpQueue datagrams;
    std::optional<RelayLoop> relays;
    std::optional<PacketPump> pump;
    Teardown teardown(routes, core, adapter);
    routes.removeLeftovers();
    if (!routes.configureAdapter(kMtu))
        return exitcode::kSystemError;

    relays.emplace(RelayLoop::Settings { adapter.fd(), socksServer, dnsServer, patch.dnsUpstream },
                   flows, datagrams);
    if (!relays->listen())
        return exitcode::kSystemError;
    pump.emplace(adapter.fd(), kMtu, flows, datagrams, relays->listenPort(IpEndpoint::Family::V4),
                 relays->listenPort(IpEndpoint::Family::V6));

    if (!core.start(coreProgram, *identity, CoreProcess::assetFolder(dataFolder), patch.patched))
        return exitcode::kCoreUnavailable;
    const auto deadline = std::chrono::steady_clock::now() + kCoreStartLimit;
    while (!accepts(socksServer) || !accepts(dnsServer)) {
        if (lifeline.wait(50) == Lifeline::Event::StopAsked)
            return exitcode::kStopped;
        if (const auto status = core.ended()) {
            Log::line("the core ended at its start (status " + std::to_string(*status) + ")");
            return exitcode::kCoreUnavailable;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            Log::line("the core did not open 127.0.0.1:10808 within 10 s");
            return exitcode::kCoreUnavailable;
        }
    }
    // The machine's traffic goes to the core's own listeners, no one else's.
    if (!ListenerOwner::onlyOwnedBy(socksServer, identity->uid)
        || !ListenerOwner::onlyOwnedBy(dnsServer, identity->uid)) {
        Log::line("a program of another user listens on the core's ports");
        return exitcode::kCoreUnavailable;
    }

    teardown.startThreads(*pump, *relays);
    if (!routes.install(identity->uid))
        return exitcode::kSystemError;
    routes.configureResolver();
    say("ready");

    for (;;) {
        if (lifeline.wait(1000) == Lifeline::Event::StopAsked)
            return exitcode::kStopped;
        // A network joined while connected (another Wi-Fi, a cable) is the
        // local network too once the guard knows it.
        if (auto networks = Guard::localNetworks(); networks != guarded.localNetworks) {
            guarded.localNetworks = std::move(networks);
            guardHold.raise(guarded);
        }
        if (const auto status = core.ended()) {
            Log::line("the core ended (status " + std::to_string(*status) + ")");
            return exitcode::kCoreUnavailable;
        }
    }
}

// `kvt release`: the guard, its marker and our rules and routes gone, for
// a user who disconnected while no kvt ran. Holding the adapter meanwhile
// keeps a kvt from starting (and raising its guard) halfway through.
int release()
{
    TunDevice adapter;
    if (adapter.open(TunnelAddresses::kAdapter) == TunDevice::Outcome::Busy) {
        Log::line("a kvt tunnel runs; its guard stays");
        return exitcode::kTunnelBusy;
    }
    const std::string ip = RouteSetup::findIp();
    if (!ip.empty())
        RouteSetup(ip).removeLeftovers();
    const std::string nft = Guard::findNft();
    if (nft.empty()) {
        // Without nft no guard can have been raised.
        unlink(Guard::kMarker);
        return exitcode::kStopped;
    }
    return Guard(nft).release() ? exitcode::kStopped : exitcode::kSystemError;
}

} // namespace

int main(int argc, char** argv)
{
    const auto command = Arguments::parse(argc, argv);
    if (!command) {
        Log::line(Arguments::kUsage);
        return exitcode::kUsage;
    }
    if (geteuid() != 0) {
        Log::line("needs root (run through pkexec)");
        return exitcode::kNotPrivileged;
    }
    if (command->kind == Arguments::Command::Kind::Release)
        return release();
    const std::string& dataFolder = command->dataFolder;
    const auto invoking = Arguments::invokingUser(getuid(), std::getenv("PKEXEC_UID"));
    if (!invoking) {
        Log::line("PKEXEC_UID is no user id");
        return exitcode::kUsage;
    }
    const std::string problem = Arguments::folderProblem(dataFolder, *invoking);
    if (!problem.empty()) {
        Log::line(problem);
        return exitcode::kUsage;
    }
    return tunnel(dataFolder);
}
