#include "PacketPump.h"

#include "Log.h"
#include "PacketRewrite.h"
#include "TunnelAddresses.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <unistd.h>

namespace kvt {

namespace {

constexpr uint16_t kDnsPort = 53;

} // namespace

PacketPump::PacketPump(int adapter, int mtu, FlowTable& flows, UdpQueue& datagrams,
                       uint16_t listenPort4, uint16_t listenPort6)
    : m_adapter(adapter)
    , m_flows(flows)
    , m_datagrams(datagrams)
    , m_listenPort4(listenPort4)
    , m_listenPort6(listenPort6)
    , m_local4(TunnelAddresses::local(IpEndpoint::Family::V4))
    , m_local6(TunnelAddresses::local(IpEndpoint::Family::V6))
    , m_peer4(TunnelAddresses::peer(IpEndpoint::Family::V4))
    , m_peer6(TunnelAddresses::peer(IpEndpoint::Family::V6))
    , m_buffer(std::max<size_t>(static_cast<size_t>(mtu), 65535) + 64)
{
}

void PacketPump::run(int stopFd)
{
    pollfd watched[2] = { { m_adapter, POLLIN, 0 }, { stopFd, POLLIN, 0 } };
    for (;;) {
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            Log::failure("the packet loop failed", errno);
            return;
        }
        if (watched[1].revents != 0)
            return;
        // Drain the adapter before sleeping again: one wake-up per burst.
        for (int round = 0; round < 1024; ++round) {
            const ssize_t size = read(m_adapter, m_buffer.data(), m_buffer.size());
            if (size <= 0)
                break;
            const Verdict verdict = handle(m_buffer.data(), static_cast<size_t>(size));
            if (verdict == Verdict::WriteBack) {
                const auto packetLength = static_cast<size_t>(size);
                [[maybe_unused]] const ssize_t written
                    = write(m_adapter, m_buffer.data(), packetLength);
            } else if (verdict == Verdict::Answered) {
                [[maybe_unused]] const ssize_t written = write(m_adapter, m_reply, m_replyLength);
            }
        }
    }
}

PacketPump::Verdict PacketPump::handle(uint8_t* data, size_t size, Clock::time_point now)
{
    const auto packet = IpPacket::parse(data, size);
    if (!packet)
        return Verdict::Dropped;
    // The fake peer's address is ours alone: a packet that claims it would
    // be taken for one of our sessions.
    const IpEndpoint& peer = packet->family == IpEndpoint::Family::V4 ? m_peer4 : m_peer6;
    if (packet->source.address == peer.address)
        return Verdict::Dropped;
    if (packet->isIcmp())
        return handleIcmp(data, *packet, now);
    if (packet->protocol == IpPacket::kTcp)
        return handleTcp(data, *packet);
    if (packet->destination.isMulticastOrBroadcast() || isLoopingDestination(packet->destination))
        return Verdict::Dropped;
    const uint8_t* payload = data + packet->udpPayloadOffset();
    m_datagrams.push(
        UdpQueue::Datagram { packet->source, packet->destination,
                             std::vector<uint8_t>(payload, payload + packet->udpPayloadLength()) });
    return Verdict::Queued;
}

PacketPump::Verdict PacketPump::handleTcp(uint8_t* data, const IpPacket& packet)
{
    const bool v4 = packet.family == IpEndpoint::Family::V4;
    const IpEndpoint& local = v4 ? m_local4 : m_local6;
    const IpEndpoint& peer = v4 ? m_peer4 : m_peer6;
    const uint16_t listenPort = v4 ? m_listenPort4 : m_listenPort6;

    // Our listener answering the fake peer: back to the application, as if
    // from where it meant to go.
    if (packet.source.port == listenPort && packet.source.address == local.address
        && packet.destination.address == peer.address) {
        const auto flow = m_flows.inbound(packet.destination.port);
        if (!flow || flow->application.family != packet.family)
            return Verdict::Dropped;
        PacketRewrite::readdress(data, packet, flow->destination, flow->application);
        return Verdict::WriteBack;
    }
    if (listenPort == 0 || packet.destination.isMulticastOrBroadcast())
        return Verdict::Dropped;
    if (isLoopingDestination(packet.destination))
        return reset(data, packet);
    const bool opens = packet.isNewTcpFlow();
    const auto sessionPort
        = m_flows.outbound(packet.source, packet.destination, opens,
                           opens ? FlowTable::Clock::now() : FlowTable::Clock::time_point {});
    // A segment of no flow we know (one from before the tunnel, or one
    // whose session ended) or a SYN without a session: the application
    // learns at once, instead of retransmitting for minutes.
    if (!sessionPort)
        return reset(data, packet);
    IpEndpoint source = peer;
    source.port = *sessionPort;
    IpEndpoint destination = local;
    destination.port = listenPort;
    PacketRewrite::readdress(data, packet, source, destination);
    return Verdict::WriteBack;
}

PacketPump::Verdict PacketPump::reset(const uint8_t* data, const IpPacket& packet)
{
    m_replyLength = PacketRewrite::buildTcpReset(m_reply, sizeof m_reply, data, packet);
    return m_replyLength > 0 ? Verdict::Answered : Verdict::Dropped;
}

PacketPump::Verdict PacketPump::handleIcmp(const uint8_t* data, const IpPacket& packet,
                                           Clock::time_point now)
{
    // Never an error about an error (RFC 1122 3.2.2, RFC 4443 2.4 (e)): in
    // ICMP the error types, in ICMPv6 every type below 128. Neighbour and
    // router discovery (133-137) are the adapter's own business with the
    // kernel, and a group's or an unspecified source's packet gets no
    // answer either.
    const uint8_t type = packet.icmpType;
    const bool error = packet.family == IpEndpoint::Family::V4
        ? (type == 3 || type == 4 || type == 5 || type == 11 || type == 12)
        : type < 128;
    const bool discovery = packet.family == IpEndpoint::Family::V6 && type >= 133 && type <= 137;
    const auto& source = packet.source.address;
    const bool unspecified = std::all_of(source.data(), source.data() + packet.source.addressSize(),
                                         [](uint8_t byte) { return byte == 0; });
    if (error || discovery || unspecified || packet.destination.isMulticastOrBroadcast()
        || packet.source.isMulticastOrBroadcast() || !takeIcmpToken(now))
        return Verdict::Dropped;
    m_replyLength = PacketRewrite::buildProhibited(m_reply, sizeof m_reply, data, packet);
    return m_replyLength > 0 ? Verdict::Answered : Verdict::Dropped;
}

bool PacketPump::takeIcmpToken(Clock::time_point now)
{
    // A token bucket: one token back every 1/rate s, never more than a
    // second's worth held.
    constexpr auto kEvery = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1))
        / kIcmpAnswersPerSecond;
    if (m_icmpTokens >= kIcmpAnswersPerSecond || now < m_icmpRefilled) {
        m_icmpRefilled = now;
    } else {
        const auto earned = (now - m_icmpRefilled) / kEvery;
        if (earned >= kIcmpAnswersPerSecond - m_icmpTokens) {
            m_icmpTokens = kIcmpAnswersPerSecond;
            m_icmpRefilled = now;
        } else {
            m_icmpTokens += static_cast<int>(earned);
            m_icmpRefilled += earned * kEvery;
        }
    }
    if (m_icmpTokens == 0)
        return false;
    --m_icmpTokens;
    return true;
}

bool PacketPump::isLoopingDestination(const IpEndpoint& destination) const
{
    const bool v4 = destination.family == IpEndpoint::Family::V4;
    const IpEndpoint& peer = v4 ? m_peer4 : m_peer6;
    // The adapter's subnets are a /30 and a /126: all but the last two bits.
    const size_t size = destination.addressSize();
    if (std::memcmp(destination.address.data(), peer.address.data(), size - 1) != 0
        || (destination.address[size - 1] & 0xfc) != (peer.address[size - 1] & 0xfc))
        return false;
    const bool capturedDns = destination.address == peer.address && destination.port == kDnsPort;
    return !capturedDns;
}

} // namespace kvt
