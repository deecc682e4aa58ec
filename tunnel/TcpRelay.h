#pragma once

#include "EventTarget.h"
#include "IpEndpoint.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace kvt {

// One accepted application connection, carried through the core's SOCKS5
// port: connect, CONNECT to the flow's real destination, then the bytes
// both ways through pipes with splice(2), so they never cross into user
// space. Half-closes pass through; a failure resets the application's side.
class TcpRelay
{
public:
    // Takes the accepted socket. A finished relay adds itself to finished,
    // for its owner to free once no event of the batch can name it.
    TcpRelay(int epoll, int application, uint16_t sessionPort, std::vector<TcpRelay*>& finished);
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    using Clock = std::chrono::steady_clock;
    // A connection silent this long is ended with a reset: as long as the
    // kernel's keepalive (two hours, then nine probes 75 s apart) gives a
    // peer that stopped answering. The kernel answers keepalives on both
    // sides itself, so only data counts.
    static constexpr std::chrono::seconds kIdleLimit { 2 * 3600 + 9 * 75 };

    bool start(const IpEndpoint& socksServer, const IpEndpoint& target);
    bool done() const { return m_state == State::Done; }
    uint16_t sessionPort() const { return m_sessionPort; }
    // Resets the connection when it has been silent past kIdleLimit.
    void endIfIdle(Clock::time_point now);

private:
    enum class State { Connecting, Opening, Relaying, Done };
    struct Direction
    {
        int from = -1;
        int to = -1;
        int pipeRead = -1;
        int pipeWrite = -1;
        size_t pending = 0;
        bool readEnded = false;
        bool writeShut = false;
    };
    class Side : public EventTarget
    {
    public:
        Side(TcpRelay& relay, bool application)
            : m_relay(relay)
            , m_application(application)
        {
        }
        void onEvents(uint32_t events) override { m_relay.onEvents(m_application, events); }

    private:
        TcpRelay& m_relay;
        bool m_application;
    };

    void onEvents(bool application, uint32_t events);
    void advanceOpening();
    bool beginRelaying();
    // false when the relay failed
    bool pump(Direction& direction);
    void finish(bool reset);

    int m_epoll;
    std::vector<TcpRelay*>& m_finished;
    int m_application;
    int m_upstream = -1;
    uint16_t m_sessionPort;
    State m_state = State::Connecting;
    std::vector<uint8_t> m_opening;
    uint8_t m_answer[32] {};
    size_t m_answerHave = 0;
    Direction m_toUpstream;
    Direction m_toApplication;
    Clock::time_point m_lastActivity = Clock::now();
    Side m_applicationSide { *this, true };
    Side m_upstreamSide { *this, false };
};

} // namespace kvt
