/*
 * Maps each flow, a pair of application and destination endpoints, to a session port that is also
 * its index in m_sessions. outbound() finds or creates the session, inbound() turns the port back
 * into the flow, accept() marks it relayed, finish() starts its closing period and expire() frees
 * what is overdue. These calls and sessionCount() take m_lock, while the helpers that allocate,
 * release, link, shed or change state rely on the caller holding it.
 */
#include "FlowTable.h"

#include <thread>

namespace kvt {

size_t FlowTable::FlowKeyHash::operator()(const FlowKey& key) const
{
    // FNV-1a over what tells flows apart.
    uint64_t hash = 1469598103934665603ULL;
    const auto mix = [&hash](const IpEndpoint& endpoint) {
        for (size_t i = 0; i < endpoint.addressSize(); ++i)
            hash = (hash ^ endpoint.address[i]) * 1099511628211ULL;
        hash = (hash ^ (endpoint.port & 0xff)) * 1099511628211ULL;
        hash = (hash ^ (endpoint.port >> 8)) * 1099511628211ULL;
    };
    mix(key.application);
    mix(key.destination);
    return static_cast<size_t>(hash);
}

size_t FlowTable::SourceKeyHash::operator()(const SourceKey& key) const
{
    uint64_t hash = 1469598103934665603ULL ^ static_cast<uint8_t>(key.family);
    for (const uint8_t byte : key.address)
        hash = (hash ^ byte) * 1099511628211ULL;
    return static_cast<size_t>(hash);
}

FlowTable::SourceKey FlowTable::sourceOf(const IpEndpoint& application)
{
    return SourceKey { application.family, application.address };
}

// A first port of 0 becomes 1, which keeps 0 free to mean no neighbour in the deadline lists. With
// 65536 entries every uint16_t is a valid index, so lookups need no range check.
FlowTable::FlowTable(uint16_t firstSessionPort)
    : m_firstPort(firstSessionPort == 0 ? 1 : firstSessionPort)
    , m_cursor(m_firstPort)
    , m_sessions(65536)
{
}

// Only picks a port; the caller has to move it out of Free under the same lock, or a later search
// could return it again. With first port 65000 the search makes at most 536 tries.
std::optional<uint16_t> FlowTable::allocate()
{
    // Round the whole range before reusing a port, so a reused one has long
    // left TIME_WAIT at the listener.
    const uint32_t span = 65536 - m_firstPort;
    for (uint32_t tried = 0; tried < span; ++tried) {
        const uint32_t port = m_cursor;
        m_cursor = m_cursor == 65535 ? m_firstPort : m_cursor + 1;
        if (m_sessions[port].state == State::Free)
            return static_cast<uint16_t>(port);
    }
    return std::nullopt;
}

void FlowTable::release(uint16_t sessionPort)
{
    Session& session = m_sessions[sessionPort];
    if (session.state == State::Free)
        return;
    // Must come before the reset below, since unlink() picks the list by the session's state.
    unlink(sessionPort);
    const auto found
        = m_byFlow.find(FlowKey { session.flow.application, session.flow.destination });
    // A newer session may have taken over this flow in outbound(); its entry must stay.
    if (found != m_byFlow.end() && found->second == sessionPort)
        m_byFlow.erase(found);
    const auto use = m_bySource.find(sourceOf(session.flow.application));
    if (use != m_bySource.end()) {
        if (isIdle(session.state))
            --use->second.idle;
        if (--use->second.sessions == 0)
            m_bySource.erase(use);
    }
    session = Session {};
    --m_inUse;
}

FlowTable::DeadlineList* FlowTable::deadlinesOf(State state)
{
    if (state == State::Unaccepted)
        return &m_unaccepted;
    if (state == State::Closing)
        return &m_closing;
    // Relayed sessions are on no deadline list, so they do not expire until finish() moves them to
    // Closing.
    return nullptr;
}

// Appends at the tail without sorting. Sessions in one list get the same lifetime, so it stays in
// deadline order as long as callers pass a clock that does not go back.
void FlowTable::link(uint16_t sessionPort)
{
    Session& session = m_sessions[sessionPort];
    DeadlineList* list = deadlinesOf(session.state);
    if (list == nullptr)
        return;
    session.previous = list->last;
    session.next = 0;
    if (list->last != 0)
        m_sessions[list->last].next = sessionPort;
    else
        list->first = sessionPort;
    list->last = sessionPort;
}

void FlowTable::unlink(uint16_t sessionPort)
{
    Session& session = m_sessions[sessionPort];
    DeadlineList* list = deadlinesOf(session.state);
    if (list == nullptr)
        return;
    if (session.previous != 0)
        m_sessions[session.previous].next = session.next;
    else
        list->first = session.next;
    if (session.next != 0)
        m_sessions[session.next].previous = session.previous;
    else
        list->last = session.previous;
    session.previous = 0;
    session.next = 0;
}

// The session must be an element of m_sessions, as its port comes from its position, and its flow
// must be set already, since the source's count is found through it. unlink() needs the old state
// and link() the new one to pick the right list.
void FlowTable::setState(Session& session, State state)
{
    const auto port = static_cast<uint16_t>(&session - m_sessions.data());
    unlink(port);
    if (isIdle(session.state) != isIdle(state)) {
        SourceUse& use = m_bySource[sourceOf(session.flow.application)];
        if (isIdle(state))
            ++use.idle;
        else
            --use.idle;
    }
    session.state = state;
    link(port);
}

// With a source only its own sessions qualify, with null those of any source; a zero idle count
// saves walking the closing list.
bool FlowTable::shedOldestIdle(const SourceKey* source)
{
    if (source != nullptr) {
        const auto use = m_bySource.find(*source);
        if (use == m_bySource.end() || use->second.idle == 0)
            return false;
    }
    // The closing list runs in the order the sessions began to close.
    uint16_t oldest = m_closing.first;
    while (oldest != 0 && source != nullptr
           && !(sourceOf(m_sessions[oldest].flow.application) == *source))
        oldest = m_sessions[oldest].next;
    if (oldest == 0)
        return false;
    release(oldest);
    return true;
}

std::optional<uint16_t> FlowTable::outbound(const IpEndpoint& application,
                                            const IpEndpoint& destination, bool opensFlow,
                                            Clock::time_point now)
{
    const FlowKey key { application, destination };
    std::lock_guard guard(m_lock);
    const auto found = m_byFlow.find(key);
    if (found != m_byFlow.end()) {
        Session& session = m_sessions[found->second];
        // An opening packet for a flow that is closing goes on to get a new session; otherwise the
        // existing port is kept.
        if (!opensFlow || session.state != State::Closing) {
            if (opensFlow && session.state == State::Unaccepted) {
                // A retransmitted SYN: its new deadline is the latest.
                session.deadline = now + kUnacceptedLife;
                unlink(found->second);
                link(found->second);
            }
            return found->second;
        }
        // The app reuses its port for a new connection while the old one
        // closes: the old session keeps its port for its last packets.
        m_byFlow.erase(found);
    }
    if (!opensFlow)
        return std::nullopt;
    const SourceKey source = sourceOf(application);
    const auto use = m_bySource.find(source);
    // A source at its limit gives up its own oldest closing session rather than another's; a full
    // port range further down takes the oldest of any source.
    if (use != m_bySource.end() && use->second.sessions >= kMaxSessionsPerSource
        && !shedOldestIdle(&source))
        return std::nullopt;
    auto port = allocate();
    if (!port && shedOldestIdle(nullptr))
        port = allocate();
    if (!port)
        return std::nullopt;
    Session& session = m_sessions[*port];
    session.flow = Flow { application, destination };
    session.deadline = now + kUnacceptedLife;
    // Looked up anew because shedding may have erased this source's entry.
    ++m_bySource[source].sessions;
    setState(session, State::Unaccepted);
    m_byFlow.emplace(key, *port);
    ++m_inUse;
    return port;
}

std::optional<FlowTable::Flow> FlowTable::inbound(uint16_t sessionPort) const
{
    std::lock_guard guard(m_lock);
    const Session& session = m_sessions[sessionPort];
    if (session.state == State::Free)
        return std::nullopt;
    return session.flow;
}

std::optional<FlowTable::Flow> FlowTable::accept(uint16_t sessionPort)
{
    std::lock_guard guard(m_lock);
    Session& session = m_sessions[sessionPort];
    if (session.state != State::Unaccepted)
        return std::nullopt;
    setState(session, State::Relayed);
    return session.flow;
}

void FlowTable::finish(uint16_t sessionPort, Clock::time_point now)
{
    std::lock_guard guard(m_lock);
    Session& session = m_sessions[sessionPort];
    // A repeated call finds Closing and leaves the deadline as it was.
    if (session.state != State::Relayed)
        return;
    setState(session, State::Closing);
    session.deadline = now + kClosingLife;
    session.since = now;
}

void FlowTable::expire(Clock::time_point now)
{
    // Sessions freed per taking of the lock: each costs two hash look-ups,
    // so a batch keeps the packet thread waiting tens of microseconds, not
    // the milliseconds a whole burst's expiry would. A mutex is not fair:
    // between batches the packet thread is let in first.
    constexpr size_t kBatch = 256;
    for (;;) {
        {
            std::lock_guard guard(m_lock);
            // Both lists share one batch. With 600 sessions due, the rounds free 256, 256 and 88,
            // and the third ends the loop.
            size_t freed = expireDue(m_unaccepted, now, kBatch);
            freed += expireDue(m_closing, now, kBatch - freed);
            if (freed < kBatch)
                return;
        }
        std::this_thread::yield();
    }
}

size_t FlowTable::expireDue(DeadlineList& list, Clock::time_point now, size_t limit)
{
    size_t freed = 0;
    // release() unlinks the session, so the front is read afresh each time. The first deadline not
    // yet due ends the scan, as those behind it are no earlier.
    while (freed < limit && list.first != 0 && m_sessions[list.first].deadline <= now) {
        release(list.first);
        ++freed;
    }
    return freed;
}

size_t FlowTable::sessionCount() const
{
    std::lock_guard guard(m_lock);
    return m_inUse;
}

} // namespace kvt
