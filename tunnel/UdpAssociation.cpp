/*
 * Carries one application's datagrams through a SOCKS5 UDP relay. start() begins a non-blocking
 * connection, and onControl() moves the state from Connecting through Opening to Open as epoll
 * reports progress. Until then send() queues within limits; afterwards transmit() wraps each
 * payload for the relay. Replies go from onDatagrams() through deliver() to the adapter. A failed
 * handshake or a lost control connection leads to finish(), which unregisters the sockets; the
 * destructor closes them. Nothing here locks, so calls and events must come from one thread.
 */
#include "UdpAssociation.h"

#include "Checksum.h"
#include "PacketRewrite.h"
#include "Socks5.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace kvt {

namespace {

constexpr size_t kMaxDatagram = 65535;

int familyOf(const IpEndpoint& endpoint)
{
    return endpoint.family == IpEndpoint::Family::V4 ? AF_INET : AF_INET6;
}

// A reply's sender in the application's family (IPv4-mapped addresses are
// how an IPv4 sender looks in IPv6); nothing when it has no such form.
std::optional<IpEndpoint> inFamily(const IpEndpoint& sender, IpEndpoint::Family family)
{
    if (sender.family == family)
        return sender;
    static constexpr uint8_t kMappedPrefix[12] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff };
    if (family == IpEndpoint::Family::V4) {
        if (std::memcmp(sender.address.data(), kMappedPrefix, 12) != 0)
            return std::nullopt;
        return IpEndpoint::v4(sender.address.data() + 12, sender.port);
    }
    uint8_t mapped[16];
    std::memcpy(mapped, kMappedPrefix, 12);
    std::memcpy(mapped + 12, sender.address.data(), 4);
    return IpEndpoint::v6(mapped, sender.port);
}

} // namespace

UdpAssociation::UdpAssociation(int epoll, int adapter, const IpEndpoint& application,
                               std::optional<IpEndpoint> dnsUpstream)
    : m_epoll(epoll)
    , m_adapter(adapter)
    , m_application(application)
    , m_dnsUpstream(dnsUpstream)
{
}

UdpAssociation::~UdpAssociation()
{
    if (m_control >= 0)
        close(m_control);
    if (m_datagrams >= 0)
        close(m_datagrams);
}

bool UdpAssociation::start(const IpEndpoint& socksServer)
{
    // The address in the request is where datagrams will come from; the
    // core does not hold us to it, and we do not know it before binding.
    IpEndpoint any;
    m_opening = Socks5::opening(Socks5::kUdpAssociate, any);
    m_control = socket(familyOf(socksServer), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_control < 0)
        return false;
    sockaddr_storage address {};
    const socklen_t length = socksServer.toSockaddr(address);
    // EINPROGRESS is the normal case; onControl() later reads the real result from SO_ERROR. A
    // false return leaves the state at Connecting, so done() does not show the failure and the
    // caller must heed the result.
    if (connect(m_control, reinterpret_cast<const sockaddr*>(&address), length) != 0
        && errno != EINPROGRESS)
        return false;
    epoll_event event {};
    // Edge-triggered, so the read loops in onControl() go on until EAGAIN, the end or a full
    // answer, not waiting for another event about bytes already there.
    event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    event.data.ptr = static_cast<EventTarget*>(&m_controlTarget);
    return epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_control, &event) == 0;
}

bool UdpAssociation::idleSince(Clock::time_point now) const
{
    // Measured from the last send(), as replies do not renew it: a DNS association last used at
    // 100 s is kept at 110 s and idle just after.
    return now - m_lastUse > (m_dnsUpstream ? kDnsIdleLife : kIdleLife);
}

void UdpAssociation::send(const IpEndpoint& destination, const uint8_t* payload, size_t length,
                          Clock::time_point now)
{
    m_lastUse = now;
    if (m_dnsUpstream) {
        if (length < 2)
            return;
        if (m_asked.size() >= kMaxQueriesRemembered)
            m_asked.pop_front();
        // Keeps the server the application addressed, because the query itself goes to the
        // upstream resolver.
        m_asked.push_back(Asked { Checksum::read16(payload), destination });
    }
    const IpEndpoint target = m_dnsUpstream ? *m_dnsUpstream : destination;
    // Before the relay opens, both limits must hold: with 65000 bytes waiting, a datagram of 536
    // still fits (65536 in all) and one of 537 is dropped.
    if (m_state == State::Open) {
        transmit(target, payload, length);
    } else if (m_state != State::Done && m_waiting.size() < kMaxWaiting
               && m_waitingBytes + length <= kMaxWaitingBytes) {
        m_waitingBytes += length;
        m_waiting.push_back(Waiting { target, std::vector<uint8_t>(payload, payload + length) });
    }
}

void UdpAssociation::transmit(const IpEndpoint& destination, const uint8_t* payload, size_t length)
{
    std::vector<uint8_t> header = Socks5::udpHeader(destination);
    iovec parts[2]
        = { { header.data(), header.size() }, { const_cast<uint8_t*>(payload), length } };
    msghdr message {};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    // A full socket buffer drops the datagram, as a busy link would.
    sendmsg(m_datagrams, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
}

void UdpAssociation::onControl(uint32_t events)
{
    if (m_state == State::Done)
        return;
    if (m_state == State::Open) {
        // The core says nothing more on the control connection; its end
        // ends the association.
        uint8_t scratch[256];
        for (;;) {
            const ssize_t got = recv(m_control, scratch, sizeof scratch, 0);
            if (got > 0)
                continue;
            // EAGAIN alone means the connection still stands; a zero read, another error, or
            // EPOLLERR or EPOLLHUP ends it.
            if (got < 0 && errno == EAGAIN && (events & (EPOLLERR | EPOLLHUP)) == 0)
                return;
            finish();
            return;
        }
    }
    if (m_state == State::Connecting) {
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(m_control, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            finish();
            return;
        }
        // SO_ERROR is also zero while the connection is still being made; writability shows that
        // it stands.
        if ((events & EPOLLOUT) == 0)
            return;
        const ssize_t sent = ::send(m_control, m_opening.data(), m_opening.size(), MSG_NOSIGNAL);
        if (sent != static_cast<ssize_t>(m_opening.size())) {
            finish();
            return;
        }
        m_state = State::Opening;
    }
    for (;;) {
        const int needed = Socks5::answerLength(m_answer, m_answerHave);
        // A length beyond the 32 bytes of m_answer is refused before recv() could write past its
        // end.
        if (needed < 0 || needed > static_cast<int>(sizeof m_answer)) {
            finish();
            return;
        }
        if (needed > 0 && m_answerHave == static_cast<size_t>(needed))
            break;
        // While answerLength() gives 0 the total is unknown, so reading stops first at 2 bytes,
        // then at 7. If it then gives 12, the next read asks for the remaining 5. m_answerHave
        // outlives the call, so the answer may come in pieces.
        const size_t want = needed > 0 ? static_cast<size_t>(needed) - m_answerHave
                                       : (m_answerHave < 2 ? 2 - m_answerHave : 7 - m_answerHave);
        const ssize_t got = recv(m_control, m_answer + m_answerHave, want, 0);
        if (got < 0 && errno == EAGAIN)
            return;
        if (got <= 0) {
            finish();
            return;
        }
        m_answerHave += static_cast<size_t>(got);
    }
    const auto bound = Socks5::answerBound(m_answer, m_answerHave);
    if (!bound || !openRelay(*bound)) {
        finish();
        return;
    }
    // Open promises send() a connected m_datagrams, so this follows openRelay(). The queue leaves
    // in arrival order, each entry popped only after transmit() has used its payload by reference.
    m_state = State::Open;
    while (!m_waiting.empty()) {
        const Waiting& waiting = m_waiting.front();
        transmit(waiting.destination, waiting.payload.data(), waiting.payload.size());
        m_waiting.pop_front();
    }
    m_waitingBytes = 0;
}

bool UdpAssociation::openRelay(const IpEndpoint& bound)
{
    IpEndpoint relay = bound;
    // An unspecified bound address means "where you reached me".
    if (relay.isMulticastOrBroadcast()) {
        sockaddr_storage peer {};
        socklen_t length = sizeof peer;
        if (getpeername(m_control, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
            return false;
        const auto server = IpEndpoint::fromSockaddr(peer);
        if (!server)
            return false;
        // The port stays the one in the answer, since the control connection's own port is for
        // TCP.
        relay.family = server->family;
        relay.address = server->address;
    }
    m_datagrams = socket(familyOf(relay), SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_datagrams < 0)
        return false;
    sockaddr_storage address {};
    const socklen_t length = relay.toSockaddr(address);
    // Connecting a UDP socket fixes its peer: transmit() needs no address, and the kernel passes
    // on only the relay's datagrams.
    if (connect(m_datagrams, reinterpret_cast<const sockaddr*>(&address), length) != 0)
        return false;
    epoll_event event {};
    // Level-triggered, unlike the control socket, so onDatagrams() can stop after 64 rounds and be
    // called again for the rest.
    event.events = EPOLLIN;
    event.data.ptr = static_cast<EventTarget*>(&m_datagramTarget);
    return epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_datagrams, &event) == 0;
}

void UdpAssociation::onDatagrams()
{
    // Shared by the associations on this thread; a payload lasts only until the next recv(), so
    // deliver() must finish with it first.
    static thread_local std::vector<uint8_t> buffer(kMaxDatagram);
    for (int round = 0; round < 64; ++round) {
        const ssize_t got = recv(m_datagrams, buffer.data(), buffer.size(), 0);
        if (got < 0)
            return;
        const auto datagram = Socks5::parseUdp(buffer.data(), static_cast<size_t>(got));
        if (!datagram)
            continue;
        const uint8_t* payload = buffer.data() + datagram->payloadOffset;
        const size_t length = static_cast<size_t>(got) - datagram->payloadOffset;
        IpEndpoint sender = datagram->sender;
        if (m_dnsUpstream) {
            if (length < 2)
                continue;
            const uint16_t id = Checksum::read16(payload);
            const auto asked = std::find_if(m_asked.begin(), m_asked.end(),
                                            [id](const Asked& query) { return query.id == id; });
            if (asked == m_asked.end())
                continue;
            // Copied before erase() invalidates the iterator. With the entry gone, a repeated
            // answer needs another query with the same id.
            sender = asked->server;
            m_asked.erase(asked);
        }
        deliver(sender, payload, length);
    }
}

void UdpAssociation::deliver(const IpEndpoint& sender, const uint8_t* payload, size_t length)
{
    const auto source = inFamily(sender, m_application.family);
    if (!source)
        return;
    // Separate from the receive buffer, because payload points into that one while the packet is
    // built.
    static thread_local std::vector<uint8_t> packet(kMaxDatagram);
    const size_t size = PacketRewrite::buildUdp(packet.data(), packet.size(), *source,
                                                m_application, payload, length);
    if (size == 0)
        return;
    [[maybe_unused]] const ssize_t written = write(m_adapter, packet.data(), size);
}

void UdpAssociation::finish()
{
    if (m_state == State::Done)
        return;
    // The descriptors stay open because finish() runs inside this object's own event handler;
    // done() tells the owner that it has ended.
    m_state = State::Done;
    if (m_control >= 0)
        epoll_ctl(m_epoll, EPOLL_CTL_DEL, m_control, nullptr);
    if (m_datagrams >= 0)
        epoll_ctl(m_epoll, EPOLL_CTL_DEL, m_datagrams, nullptr);
}

} // namespace kvt
