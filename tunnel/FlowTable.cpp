#include "FlowTable.h"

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

FlowTable::FlowTable(uint16_t firstSessionPort)
    : m_firstPort(firstSessionPort == 0 ? 1 : firstSessionPort)
    , m_cursor(m_firstPort)
    , m_sessions(65536)
{
}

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
    const auto found
        = m_byFlow.find(FlowKey { session.flow.application, session.flow.destination });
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

void FlowTable::setState(Session& session, State state)
{
    if (isIdle(session.state) != isIdle(state)) {
        SourceUse& use = m_bySource[sourceOf(session.flow.application)];
        if (isIdle(state))
            ++use.idle;
        else
            --use.idle;
    }
    session.state = state;
}

bool FlowTable::shedOldestIdle(const SourceKey* source)
{
    if (source != nullptr) {
        const auto use = m_bySource.find(*source);
        if (use == m_bySource.end() || use->second.idle == 0)
            return false;
    }
    uint32_t oldest = 0;
    for (uint32_t port = m_firstPort; port < m_sessions.size(); ++port) {
        const Session& session = m_sessions[port];
        if (!isIdle(session.state)
            || (source != nullptr && !(sourceOf(session.flow.application) == *source)))
            continue;
        if (oldest == 0 || session.since < m_sessions[oldest].since)
            oldest = port;
    }
    if (oldest == 0)
        return false;
    release(static_cast<uint16_t>(oldest));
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
        if (!opensFlow || session.state != State::Closing) {
            if (opensFlow && session.state == State::Unaccepted)
                session.deadline = now + kUnacceptedLife;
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
    if (session.state != State::Relayed)
        return;
    setState(session, State::Closing);
    session.deadline = now + kClosingLife;
    session.since = now;
}

void FlowTable::expire(Clock::time_point now)
{
    std::lock_guard guard(m_lock);
    if (m_inUse == 0)
        return;
    for (uint32_t port = m_firstPort; port < m_sessions.size(); ++port) {
        const Session& session = m_sessions[port];
        if ((session.state == State::Unaccepted || session.state == State::Closing)
            && session.deadline <= now)
            release(static_cast<uint16_t>(port));
    }
}

size_t FlowTable::sessionCount() const
{
    std::lock_guard guard(m_lock);
    return m_inUse;
}

} // namespace kvt
