#pragma once

#include "IpEndpoint.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kvt {

// The address translation of TCP flows: each application flow (its source,
// its destination) gets a session port, the fake peer's source port towards
// our listener. The accepted connection's peer port names the session, and
// through it the flow's real destination. Shared by the packet thread (one
// look-up per packet) and the relay thread (accept, end), hence the lock.
class FlowTable
{
public:
    using Clock = std::chrono::steady_clock;
    // A SYN the listener never hands over is forgotten after this.
    static constexpr std::chrono::seconds kUnacceptedLife { 30 };
    // After the relay ends, the closing handshake and late retransmissions
    // still have to pass, as long as a TCP end may linger in the kernel.
    static constexpr std::chrono::seconds kClosingLife { 60 };
    // Sessions one application address may hold. Every relayed one costs
    // kvt six descriptors and the core two, so one program's burst (or a
    // connect scan) must not take what the others need.
    static constexpr size_t kMaxSessionsPerSource = 2048;

    struct Flow
    {
        IpEndpoint application; // the app's own address and port
        IpEndpoint destination; // where it wanted to go
    };

    explicit FlowTable(uint16_t firstSessionPort = 1024);

    // An application's packet towards destination: its session port. A SYN
    // starts a session (a SYN of a closing one starts a fresh one); any other
    // packet of an unknown flow has none. When the source holds its share, or
    // every port is taken, the session that has been closing longest makes
    // way (the source's own when it is the source's share); a SYN that finds
    // none has no session. Waiting ones are not shed: the listener may have
    // answered their SYN already.
    std::optional<uint16_t> outbound(const IpEndpoint& application, const IpEndpoint& destination,
                                     bool opensFlow, Clock::time_point now);
    // The listener's packet towards a session port: whose flow it is.
    std::optional<Flow> inbound(uint16_t sessionPort) const;
    // The relay accepted the session's connection: the flow, once.
    std::optional<Flow> accept(uint16_t sessionPort);
    // The relay of the session ended.
    void finish(uint16_t sessionPort, Clock::time_point now);
    // Frees what outlived its time. The packet thread waits on the lock
    // meanwhile, so this takes it only for a bounded batch at a time and
    // never looks at a session that is not due.
    void expire(Clock::time_point now);
    size_t sessionCount() const;

private:
    enum class State : uint8_t { Free, Unaccepted, Relayed, Closing };
    struct Session
    {
        State state = State::Free;
        Flow flow;
        Clock::time_point deadline {};
        Clock::time_point since {}; // when it began to close
        // Neighbours in the list of its state's deadlines; 0 ends the list
        // (port 0 is never a session).
        uint16_t previous = 0;
        uint16_t next = 0;
    };
    // The sessions of one state with a deadline, earliest first: each state
    // has one life, so a session (re)armed now goes last.
    struct DeadlineList
    {
        uint16_t first = 0;
        uint16_t last = 0;
    };
    struct FlowKey
    {
        IpEndpoint application;
        IpEndpoint destination;
        bool operator==(const FlowKey&) const = default;
    };
    struct FlowKeyHash
    {
        size_t operator()(const FlowKey& key) const;
    };
    struct SourceKey
    {
        IpEndpoint::Family family;
        std::array<uint8_t, 16> address;
        bool operator==(const SourceKey&) const = default;
    };
    struct SourceKeyHash
    {
        size_t operator()(const SourceKey& key) const;
    };
    struct SourceUse
    {
        size_t sessions = 0;
        size_t idle = 0; // closing
    };

    static bool isIdle(State state) { return state == State::Closing; }
    DeadlineList* deadlinesOf(State state);
    void link(uint16_t sessionPort);
    void unlink(uint16_t sessionPort);
    // Frees at most `limit` sessions of the list that are due; how many.
    size_t expireDue(DeadlineList& list, Clock::time_point now, size_t limit);
    static SourceKey sourceOf(const IpEndpoint& application);
    std::optional<uint16_t> allocate();
    void release(uint16_t sessionPort);
    void setState(Session& session, State state);
    // Frees the session closing longest (of source, when given); false if none.
    bool shedOldestIdle(const SourceKey* source);

    mutable std::mutex m_lock;
    const uint16_t m_firstPort;
    uint32_t m_cursor;
    size_t m_inUse = 0;
    std::vector<Session> m_sessions; // indexed by session port
    DeadlineList m_unaccepted;
    DeadlineList m_closing;
    std::unordered_map<FlowKey, uint16_t, FlowKeyHash> m_byFlow;
    std::unordered_map<SourceKey, SourceUse, SourceKeyHash> m_bySource;
};

} // namespace kvt
