#pragma once

#include "FlowTable.h"
#include "IpEndpoint.h"
#include "IpPacket.h"
#include "UdpQueue.h"

#include <cstdint>
#include <vector>

namespace kvt {

// The packet thread: reads what the applications send into the adapter.
// TCP is turned around in place towards our listener (and its answers back
// towards the application), so the kernel's own TCP stack terminates every
// connection; UDP goes to the relay thread.
class PacketPump
{
public:
    // Answered: the packet goes no further; reply() is written back instead
    // (a TCP reset).
    enum class Verdict { Dropped, WriteBack, Queued, Answered };

    PacketPump(int adapter, int mtu, FlowTable& flows, UdpQueue& datagrams, uint16_t listenPort4,
               uint16_t listenPort6);

    // Until stopFd becomes readable.
    void run(int stopFd);
    // What to do with one packet; a TCP packet is rewritten in place.
    Verdict handle(uint8_t* data, size_t size);
    const uint8_t* reply() const { return m_reply; }
    size_t replyLength() const { return m_replyLength; }

private:
    Verdict handleTcp(uint8_t* data, const IpPacket& packet);
    Verdict reset(const uint8_t* data, const IpPacket& packet);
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
    uint8_t m_reply[64] {};
    size_t m_replyLength = 0;
};

} // namespace kvt
