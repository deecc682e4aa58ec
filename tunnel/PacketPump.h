#pragma once

#include "FlowTable.h"
#include "IpEndpoint.h"
#include "IpPacket.h"
#include "PacketRewrite.h"
#include "UdpQueue.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace kvt {

// The packet thread: reads what the applications send into the adapter.
// TCP is turned around in place towards our listener (and its answers back
// towards the application), so the kernel's own TCP stack terminates every
// connection; UDP goes to the relay thread. ICMP is not carried (the core
// speaks TCP and UDP only), so it is answered as prohibited at once rather
// than left to time out.
class PacketPump
{
public:
    using Clock = std::chrono::steady_clock;
    // Answered: the packet goes no further; reply() is written back instead
    // (a TCP reset, an ICMP "prohibited").
    enum class Verdict { Dropped, WriteBack, Queued, Answered };
    // ICMP answers the pump sends at most, per second and in one burst: a
    // local program must not turn them into a flood of its own making.
    static constexpr int kIcmpAnswersPerSecond = 100;

    PacketPump(int adapter, int mtu, FlowTable& flows, UdpQueue& datagrams, uint16_t listenPort4,
               uint16_t listenPort6);

    // Until stopFd becomes readable.
    void run(int stopFd);
    // What to do with one packet; a TCP packet is rewritten in place.
    Verdict handle(uint8_t* data, size_t size) { return handle(data, size, Clock::now()); }
    Verdict handle(uint8_t* data, size_t size, Clock::time_point now);
    const uint8_t* reply() const { return m_reply; }
    size_t replyLength() const { return m_replyLength; }

private:
    Verdict handleTcp(uint8_t* data, const IpPacket& packet);
    Verdict reset(const uint8_t* data, const IpPacket& packet);
    Verdict handleIcmp(const uint8_t* data, const IpPacket& packet, Clock::time_point now);
    // Takes one of the ICMP answers' tokens, if one is left.
    bool takeIcmpToken(Clock::time_point now);
    // Whether the adapter's own subnets are the destination: nothing but
    // captured DNS goes there, or a connection to the adapter's peer would
    // be relayed to the core, which would dial it back into the adapter.
    bool isLoopingDestination(const IpEndpoint& destination) const;

    int m_adapter;
    FlowTable& m_flows;
    UdpQueue& m_datagrams;
    uint16_t m_listenPort4;
    uint16_t m_listenPort6;
    IpEndpoint m_local4;
    IpEndpoint m_local6;
    IpEndpoint m_peer4;
    IpEndpoint m_peer6;
    std::vector<uint8_t> m_buffer;
    uint8_t m_reply[PacketRewrite::kMaxProhibitedLength] {};
    int m_icmpTokens = kIcmpAnswersPerSecond;
    Clock::time_point m_icmpRefilled {};
    size_t m_replyLength = 0;
};

} // namespace kvt
