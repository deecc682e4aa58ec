#pragma once

#include "IpEndpoint.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace kvt {

// UDP datagrams the packet thread read from the adapter, waiting for the
// relay thread, which owns the SOCKS5 associations. Bounded: under a flood
// the newest datagrams are dropped, as a full network would.
class UdpQueue
{
public:
    struct Datagram
    {
        IpEndpoint source;
        IpEndpoint destination;
        std::vector<uint8_t> payload;
    };
    static constexpr size_t kMaxQueued = 2048;

    UdpQueue();
    ~UdpQueue();
    UdpQueue(const UdpQueue&) = delete;
    UdpQueue& operator=(const UdpQueue&) = delete;

    // Readable while datagrams wait.
    int notifyFd() const { return m_event; }
    void push(Datagram datagram);
    // All waiting datagrams, in order.
    std::vector<Datagram> take();

private:
    int m_event = -1;
    std::mutex m_lock;
    std::vector<Datagram> m_waiting;
};

} // namespace kvt
