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
    enum class Verdict { Dropped, WriteBack, Queued };

    PacketPump(int adapter, int mtu, FlowTable& flows, UdpQueue& datagrams, uint16_t listenPort4,
               uint16_t listenPort6);

    // Until stopFd becomes readable.
    void run(int stopFd);
    // What to do with one packet; a TCP packet is rewritten in place.
    Verdict handle(uint8_t* data, size_t size);

private:
    Verdict handleTcp(uint8_t* data, const IpPacket& packet);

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
};

} // namespace kvt
