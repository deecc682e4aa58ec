#pragma once

#include "EventTarget.h"
#include "FlowTable.h"
#include "IpEndpoint.h"
#include "UdpQueue.h"

#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace kvt {

class TcpRelay;
class UdpAssociation;

// The relay thread: our listeners on the adapter's addresses take the
// rewritten flows; each accepted connection becomes a TcpRelay, each
// application UDP socket an association; idle ones are swept each second.
class RelayLoop
{
public:
    struct Settings
    {
        int adapter = -1;
        IpEndpoint socksServer; // the core's SOCKS5 port
        IpEndpoint dnsServer; // the core's kvt-dns inbound
        IpEndpoint dnsUpstream; // where captured queries go
    };

    // Associations one application address may hold, and all of them: each
    // holds two descriptors here and three in the core.
    static constexpr size_t kMaxAssociationsPerSource = 256;
    static constexpr size_t kMaxAssociations = 1024;
    // Descriptors kept for everything but relays and associations.
    static constexpr size_t kSpareDescriptors = 256;

    RelayLoop(Settings settings, FlowTable& flows, UdpQueue& datagrams);
    ~RelayLoop();
    RelayLoop(const RelayLoop&) = delete;
    RelayLoop& operator=(const RelayLoop&) = delete;

    // Listens on the adapter's addresses (its IPv4 one must work).
    bool listen();
    uint16_t listenPort(IpEndpoint::Family family) const;
    // Until stopFd becomes readable.
    void run(int stopFd);

private:
    class Listener : public EventTarget
    {
    public:
        Listener(RelayLoop& loop, int fd)
            : m_loop(loop)
            , m_fd(fd)
        {
        }
        void onEvents(uint32_t) override { m_loop.acceptFrom(m_fd); }

    private:
        RelayLoop& m_loop;
        int m_fd;
    };
    class Wakeup : public EventTarget
    {
    public:
        explicit Wakeup(void (RelayLoop::*handler)(), RelayLoop& loop)
            : m_handler(handler)
            , m_loop(loop)
        {
        }
        void onEvents(uint32_t) override { (m_loop.*m_handler)(); }

    private:
        void (RelayLoop::*m_handler)();
        RelayLoop& m_loop;
    };
    using AssociationKey = std::tuple<IpEndpoint::Family, std::array<uint8_t, 16>, uint16_t, bool>;

    int listenOn(IpEndpoint::Family family, uint16_t& port);
    bool watch(int fd, EventTarget* target);
    void acceptFrom(int listener);
    void takeDatagrams();
    // Makes room for a new association of source: its own least recently
    // used one goes when it holds its share, anyone's when all are taken.
    void makeRoomFor(const IpEndpoint& source);
    void sweep();
    void retireFinished();

    Settings m_settings;
    FlowTable& m_flows;
    UdpQueue& m_datagrams;
    int m_epoll = -1;
    int m_timer = -1;
    int m_listen4 = -1;
    int m_listen6 = -1;
    uint16_t m_port4 = 0;
    uint16_t m_port6 = 0;
    size_t m_maxRelays = 0; // what the descriptor limit allows
    std::unique_ptr<Listener> m_listener4;
    std::unique_ptr<Listener> m_listener6;
    Wakeup m_datagramWakeup { &RelayLoop::takeDatagrams, *this };
    Wakeup m_sweepWakeup { &RelayLoop::sweep, *this };
    std::unordered_map<TcpRelay*, std::unique_ptr<TcpRelay>> m_relays;
    // Relays that finished during the current batch of events.
    std::vector<TcpRelay*> m_finished;
    std::map<AssociationKey, std::unique_ptr<UdpAssociation>> m_associations;
    // Associations dropped during the current batch, freed after it.
    std::vector<std::unique_ptr<UdpAssociation>> m_dropped;
};

} // namespace kvt
