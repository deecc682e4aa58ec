#pragma once

#include "EventTarget.h"
#include "IpEndpoint.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace kvt {

// The datagrams of one application socket (its address and port), carried
// through one SOCKS5 UDP association with the core. The association lives
// while its control connection does; replies come back to the application
// as UDP packets written to the adapter. For captured DNS every query goes
// to the upstream resolver, and each answer is made to come from the
// address the application asked, which is all a resolver library accepts.
class UdpAssociation
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kIdleLife { 60 };
    static constexpr std::chrono::seconds kDnsIdleLife { 10 };
    // What waits while the association opens: a few round trips' worth.
    static constexpr size_t kMaxWaiting = 64;
    static constexpr size_t kMaxWaitingBytes = 64 * 1024;
    // DNS queries awaiting their answer; beyond it the oldest is given up.
    static constexpr size_t kMaxQueriesRemembered = 512;

    // dnsUpstream: set for an association of captured DNS.
    UdpAssociation(int epoll, int adapter, const IpEndpoint& application,
                   std::optional<IpEndpoint> dnsUpstream);
    ~UdpAssociation();
    UdpAssociation(const UdpAssociation&) = delete;
    UdpAssociation& operator=(const UdpAssociation&) = delete;

    bool start(const IpEndpoint& socksServer);
    void send(const IpEndpoint& destination, const uint8_t* payload, size_t length,
              Clock::time_point now);
    bool done() const { return m_state == State::Done; }
    bool idleSince(Clock::time_point now) const;
    Clock::time_point lastUse() const { return m_lastUse; }
    const IpEndpoint& application() const { return m_application; }

private:
    enum class State { Connecting, Opening, Open, Done };
    class Socket : public EventTarget
    {
    public:
        Socket(UdpAssociation& owner, bool control)
            : m_owner(owner)
            , m_control(control)
        {
        }
        void onEvents(uint32_t events) override
        {
            m_control ? m_owner.onControl(events) : m_owner.onDatagrams();
        }

    private:
        UdpAssociation& m_owner;
        bool m_control;
    };
    struct Waiting
    {
        IpEndpoint destination;
        std::vector<uint8_t> payload;
    };

    void onControl(uint32_t events);
    void onDatagrams();
    bool openRelay(const IpEndpoint& bound);
    void transmit(const IpEndpoint& destination, const uint8_t* payload, size_t length);
    void deliver(const IpEndpoint& sender, const uint8_t* payload, size_t length);
    void finish();

    int m_epoll;
    int m_adapter;
    IpEndpoint m_application;
    std::optional<IpEndpoint> m_dnsUpstream;
    int m_control = -1;
    int m_datagrams = -1;
    State m_state = State::Connecting;
    std::vector<uint8_t> m_opening;
    uint8_t m_answer[32] {};
    size_t m_answerHave = 0;
    std::deque<Waiting> m_waiting;
    size_t m_waitingBytes = 0;
    Clock::time_point m_lastUse {};
    // DNS: who was asked, in the order asked, by query id, so each answer
    // comes from where its query went. Two queries with one id (a retry to
    // a second server) are answered in turn; an answer to no query we hold
    // is dropped, never sent from someone else's address.
    struct Asked
    {
        uint16_t id;
        IpEndpoint server;
    };
    std::deque<Asked> m_asked;
    Socket m_controlTarget { *this, true };
    Socket m_datagramTarget { *this, false };
};

} // namespace kvt
