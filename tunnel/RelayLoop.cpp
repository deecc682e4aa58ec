/*
 * Runs the relay thread: one epoll loop that accepts the connections the packet thread turned
 * towards the listeners, takes its queued UDP datagrams, and relays both through SOCKS servers.
 * listen must succeed before run, as it opens the listeners and sets the relay limit. Epoll holds
 * raw EventTarget pointers, so a relay or association that ends in the middle of a batch is parked
 * in m_finished or m_dropped and destroyed by retireFinished after the batch. A one-second timer
 * drives the sweep that expires flows and idle traffic.
 */
#include "RelayLoop.h"

#include "Log.h"
#include "TcpRelay.h"
#include "TunnelAddresses.h"
#include "UdpAssociation.h"

#include <cerrno>

#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace kvt {

namespace {

constexpr uint16_t kDnsPort = 53;

// Lives on run's stack and only sets a flag, so the batch in hand is finished before the loop
// ends.
class StopTarget : public EventTarget
{
public:
    void onEvents(uint32_t) override { stopped = true; }
    bool stopped = false;
};

} // namespace

// A failed descriptor stays -1. Without epoll, watch fails and so listen returns false; the
// destructor skips negative values.
RelayLoop::RelayLoop(Settings settings, FlowTable& flows, UdpQueue& datagrams)
    : m_settings(settings)
    , m_flows(flows)
    , m_datagrams(datagrams)
    , m_epoll(epoll_create1(EPOLL_CLOEXEC))
    , m_timer(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK))
{
}

RelayLoop::~RelayLoop()
{
    // The relays and associations were given m_epoll, so those in the maps go before it is closed.
    m_relays.clear();
    m_associations.clear();
    for (const int fd : { m_listen4, m_listen6, m_timer, m_epoll }) {
        if (fd >= 0)
            close(fd);
    }
}

// Returns the listening descriptor, or -1 with port left untouched.
int RelayLoop::listenOn(IpEndpoint::Family family, uint16_t& port)
{
    const int fd = socket(family == IpEndpoint::Family::V4 ? AF_INET : AF_INET6,
                          SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Keeps this socket to IPv6, since IPv4 has a listener of its own.
    if (family == IpEndpoint::Family::V6)
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    sockaddr_storage address {};
    const socklen_t length = TunnelAddresses::local(family).toSockaddr(address);
    sockaddr_storage bound {};
    socklen_t boundLength = sizeof bound;
    // getsockname reports the port the socket really has, even where the kernel chose it.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0
        || ::listen(fd, 4096) != 0
        || getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0) {
        close(fd);
        return -1;
    }
    port = IpEndpoint::fromSockaddr(bound)->port;
    return fd;
}

bool RelayLoop::listen()
{
    // Every relay holds six descriptors: past the limit an accept would
    // fail for everyone, so relays beyond it are refused one by one.
    rlimit limit {};
    // An unknown or unlimited limit is counted as 1024, so the division below always has a finite
    // number to work on.
    const size_t descriptors
        = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        ? static_cast<size_t>(limit.rlim_cur)
        : 1024;
    const size_t reserved = kSpareDescriptors + 2 * kMaxAssociations;
    // With 1024 descriptors and, say, 400 reserved, (1024 - 400) / 6 allows 104 relays. The floor
    // of 16 meets the formula at its edge: one descriptor past the threshold gives 97 / 6 = 16.
    m_maxRelays = descriptors > reserved + 6 * 16 ? (descriptors - reserved) / 6 : 16;
    m_listen4 = listenOn(IpEndpoint::Family::V4, m_port4);
    if (m_listen4 < 0) {
        Log::failure("cannot listen on the adapter", errno);
        return false;
    }
    // IPv6 is optional: if its listener fails, the descriptor stays -1, is not watched, and the
    // tunnel goes on with IPv4.
    m_listen6 = listenOn(IpEndpoint::Family::V6, m_port6);
    m_listener4 = std::make_unique<Listener>(*this, m_listen4);
    if (!watch(m_listen4, m_listener4.get()))
        return false;
    if (m_listen6 >= 0) {
        m_listener6 = std::make_unique<Listener>(*this, m_listen6);
        if (!watch(m_listen6, m_listener6.get()))
            return false;
    }
    return true;
}

// Meaningful only once listen has succeeded.
uint16_t RelayLoop::listenPort(IpEndpoint::Family family) const
{
    return family == IpEndpoint::Family::V4 ? m_port4 : m_port6;
}

// Level-triggered, so a target that leaves data unread is called again. The pointer is stored as
// it is: target must outlive its events.
bool RelayLoop::watch(int fd, EventTarget* target)
{
    epoll_event event {};
    event.events = EPOLLIN;
    event.data.ptr = target;
    return epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) == 0;
}

void RelayLoop::run(int stopFd)
{
    StopTarget stop;
    watch(stopFd, &stop);
    watch(m_datagrams.notifyFd(), &m_datagramWakeup);
    // The first value is the first expiry, the second the interval; with a zero interval the timer
    // would fire only once.
    const itimerspec everySecond { { 1, 0 }, { 1, 0 } };
    timerfd_settime(m_timer, 0, &everySecond, nullptr);
    watch(m_timer, &m_sweepWakeup);

    epoll_event events[256];
    while (!stop.stopped) {
        const int count = epoll_wait(m_epoll, events, 256, -1);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            Log::failure("the relay loop failed", errno);
            return;
        }
        for (int i = 0; i < count; ++i)
            static_cast<EventTarget*>(events[i].data.ptr)->onEvents(events[i].events);
        // Only now: a later event of this batch may name a finished relay.
        retireFinished();
    }
}

// Accepts until the queue is empty, which the non-blocking listener reports as EAGAIN. After
// another error the loop ends too, and epoll reports the connections still waiting again.
void RelayLoop::acceptFrom(int listener)
{
    for (;;) {
        sockaddr_storage peer {};
        socklen_t length = sizeof peer;
        const int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED)
                Log::failure("cannot accept a connection", errno);
            return;
        }
        const auto from = IpEndpoint::fromSockaddr(peer);
        // The peer's port is the session port that the packet thread put in place of the
        // application's, and it leads back to the flow's original destination.
        const auto flow = from ? m_flows.accept(from->port) : std::nullopt;
        if (!flow || from->address != TunnelAddresses::peer(from->family).address) {
            close(fd);
            continue;
        }
        if (m_relays.size() >= m_maxRelays) {
            // A linger time of zero makes close send a reset, so the application fails at once
            // instead of seeing an orderly end. The flow is finished here because no relay will do
            // it.
            const linger abort { 1, 0 };
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            close(fd);
            m_flows.finish(from->port, FlowTable::Clock::now());
            continue;
        }
        const bool dns = flow->destination.port == kDnsPort;
        // DNS goes to the configured upstream whatever server the application asked; other traffic
        // keeps its destination.
        IpEndpoint target = dns ? m_settings.dnsUpstream : flow->destination;
        auto relay = std::make_unique<TcpRelay>(m_epoll, fd, from->port, m_finished);
        if (!relay->start(dns ? m_settings.dnsServer : m_settings.socksServer, target)) {
            m_flows.finish(from->port, FlowTable::Clock::now());
            continue;
        }
        // The relay's own address is its key, so retireFinished can erase it with the pointer
        // found in m_finished.
        TcpRelay* key = relay.get();
        m_relays.emplace(key, std::move(relay));
    }
}

void RelayLoop::takeDatagrams()
{
    const auto now = UdpAssociation::Clock::now();
    for (const UdpQueue::Datagram& datagram : m_datagrams.take()) {
        // Part of the key, so one application socket that sends both DNS and other traffic gets
        // two associations, each with its own server.
        const bool dns = datagram.destination.port == kDnsPort;
        const AssociationKey key { datagram.source.family, datagram.source.address,
                                   datagram.source.port, dns };
        auto found = m_associations.find(key);
        if (found == m_associations.end()) {
            makeRoomFor(datagram.source);
            found = m_associations.find(key);
        }
        if (found == m_associations.end() || found->second->done()) {
            auto association = std::make_unique<UdpAssociation>(
                m_epoll, m_settings.adapter, datagram.source,
                dns ? std::optional(m_settings.dnsUpstream) : std::nullopt);
            // Only this datagram is lost; the next one with the same key tries again.
            if (!association->start(dns ? m_settings.dnsServer : m_settings.socksServer))
                continue;
            if (found != m_associations.end()) {
                // Replaced but not yet destroyed, since a later event of this batch may still
                // point to the old association.
                m_dropped.push_back(std::move(found->second));
                found->second = std::move(association);
            } else {
                found = m_associations.emplace(key, std::move(association)).first;
            }
        }
        found->second->send(datagram.destination, datagram.payload.data(), datagram.payload.size(),
                            now);
    }
}

// Sheds at most one association, the least recently used. A source at its own limit loses one of
// its own, even when the table has room, so a single busy source does not push out the others.
void RelayLoop::makeRoomFor(const IpEndpoint& source)
{
    size_t ofSource = 0;
    auto oldestOfSource = m_associations.end();
    auto oldest = m_associations.end();
    for (auto it = m_associations.begin(); it != m_associations.end(); ++it) {
        const UdpAssociation& association = *it->second;
        if (oldest == m_associations.end() || association.lastUse() < oldest->second->lastUse())
            oldest = it;
        if (association.application().family == source.family
            && association.application().address == source.address) {
            ++ofSource;
            if (oldestOfSource == m_associations.end()
                || association.lastUse() < oldestOfSource->second->lastUse())
                oldestOfSource = it;
        }
    }
    // Tested with >= because one is about to be added: at the limit, dropping one and adding one
    // ends at the limit again.
    auto shed = ofSource >= kMaxAssociationsPerSource ? oldestOfSource
        : m_associations.size() >= kMaxAssociations   ? oldest
                                                      : m_associations.end();
    if (shed == m_associations.end())
        return;
    m_dropped.push_back(std::move(shed->second));
    m_associations.erase(shed);
}

void RelayLoop::sweep()
{
    // The timer must be read, or it would stay readable and wake the loop without pause.
    uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t read = ::read(m_timer, &expirations, sizeof expirations);
    m_flows.expire(FlowTable::Clock::now());
    const auto now = UdpAssociation::Clock::now();
    // No relay is erased here, which keeps the iteration valid; that is left to retireFinished.
    for (const auto& [key, relay] : m_relays)
        relay->endIfIdle(now);
    for (auto it = m_associations.begin(); it != m_associations.end();) {
        if (it->second->done() || it->second->idleSince(now)) {
            m_dropped.push_back(std::move(it->second));
            it = m_associations.erase(it);
        } else
            ++it;
    }
}

void RelayLoop::retireFinished()
{
    // Comes before the early return, as associations may have been dropped in a batch where no
    // relay finished.
    m_dropped.clear();
    if (m_finished.empty())
        return;
    const auto now = FlowTable::Clock::now();
    for (TcpRelay* relay : m_finished) {
        // The port is read before the erase destroys the relay. For the same reason a relay may
        // stand in m_finished only once.
        m_flows.finish(relay->sessionPort(), now);
        m_relays.erase(relay);
    }
    m_finished.clear();
}

} // namespace kvt
