/*
 * Folds the controller's state, its failure and drop signals and the chosen line's name into three
 * stored values, from which the picture, the texts and the tray entry are worked out afresh on
 * each call. A change ends in changed(), which carries no data, so listeners read the getters
 * again. The problem is kept apart from the state because the controller reports it before its
 * state falls back.
 */
#include "connection/ConnectionStatus.h"

#include "connection/controller/ConnectionController.h"
#include "connection/lines/LineList.h"
#include "l10n/S.h"

namespace kestro {

ConnectionStatus::ConnectionStatus(QObject* parent)
    : QObject(parent)
{
}

void ConnectionStatus::follow(ConnectionController& controller, LineList& lines)
{
    // The signals tell only of later changes, so the present state is taken first.
    setState(controller.state());
    connect(&controller, &ConnectionController::stateChanged, this, &ConnectionStatus::setState);
    connect(&controller, &ConnectionController::connectFailed, this,
            &ConnectionStatus::noteFailure);
    connect(&controller, &ConnectionController::connectionDropped, this,
            &ConnectionStatus::noteDrop);
    // No selection becomes an empty name. The connection ends with either object, so the captured
    // reference is not used after lines is gone.
    const auto takeLine = [this, &lines] {
        const auto& selected = lines.selected();
        setLineName(selected ? selected->name : QString());
    };
    takeLine();
    connect(&lines, &LineList::selectionChanged, this, takeLine);
}

void ConnectionStatus::setState(ConnectionState state)
{
    // A new attempt (or a retried core) starts from a clean slate, and a
    // block replaces the drop or failure that led to it (once lifted, the
    // connection is simply off); the fall back to disconnected after a
    // failure keeps the problem shown.
    if (state == ConnectionState::Connecting || state == ConnectionState::Connected
        || state == ConnectionState::Blocked)
        m_problem = Problem::None;
    m_state = state;
    emit changed();
}

void ConnectionStatus::setLineName(const QString& name)
{
    if (name == m_lineName)
        return;
    m_lineName = name;
    emit changed();
}

void ConnectionStatus::noteFailure()
{
    m_problem = Problem::Failed;
    emit changed();
}

void ConnectionStatus::noteDrop()
{
    // The controller sends this while still connected or connecting, so phase() turns to Problem
    // only once the state moves on.
    m_problem = Problem::Dropped;
    emit changed();
}

ConnectionStatus::Phase ConnectionStatus::phase() const
{
    switch (m_state) {
    case ConnectionState::Connected:
        return Phase::Connected;
    case ConnectionState::Connecting:
        return Phase::Connecting;
    case ConnectionState::Disconnecting:
        // The fall back after a failure passes here: keep showing it.
        return m_problem == Problem::None ? Phase::Connecting : Phase::Problem;
    case ConnectionState::Blocked:
        return Phase::Blocked;
    case ConnectionState::Disconnected:
        break;
    }
    return m_problem == Problem::None ? Phase::Disconnected : Phase::Problem;
}

QString ConnectionStatus::stateText() const
{
    const S& s = S::current();
    // Asked before the state: a failed connect also rests at Disconnected, and the switch alone
    // would give the plain disconnected text.
    if (phase() == Phase::Problem)
        return m_problem == Problem::Dropped ? s.connection_dropped() : s.connection_failed();
    switch (m_state) {
    case ConnectionState::Connected:
        return s.Connected();
    case ConnectionState::Connecting:
        return s.Connecting();
    case ConnectionState::Disconnecting:
        return s.Disconnecting();
    case ConnectionState::Blocked:
        return s.traffic_blocked();
    case ConnectionState::Disconnected:
        break;
    }
    return s.Disconnected();
}

QString ConnectionStatus::toolTip() const
{
    const S& s = S::current();
    // What lifts the block matters more than the line that is gone.
    if (m_state == ConnectionState::Blocked)
        return s.tray_tooltip_blocked().arg(s.app_name());
    if (m_lineName.isEmpty())
        return s.tray_tooltip().arg(s.app_name(), stateText());
    // One arg() call fills all places in a single pass, so a line name that itself holds "%1"
    // stays as it is.
    return s.tray_tooltip_with_line().arg(s.app_name(), stateText(), m_lineName);
}

// Goes by m_state, not phase(): after a failed connect with "Tokyo 01" chosen, the state is
// Disconnected and the entry offers that line again, while stateText() still tells of the failure.
QString ConnectionStatus::actionText() const
{
    const S& s = S::current();
    switch (m_state) {
    case ConnectionState::Connected:
        return m_lineName.isEmpty() ? s.tray_disconnect()
                                    : s.tray_disconnect_from().arg(m_lineName);
    case ConnectionState::Connecting:
        return s.Connecting();
    case ConnectionState::Disconnecting:
        return s.Disconnecting();
    case ConnectionState::Blocked:
        return s.tray_restore_direct_access();
    case ConnectionState::Disconnected:
        break;
    }
    return m_lineName.isEmpty() ? s.tray_connect() : s.tray_connect_to().arg(m_lineName);
}

bool ConnectionStatus::actionEnabled() const
{
    // Neither case asks for a line name, so a connection can be ended even when no line is chosen.
    if (m_state == ConnectionState::Connected || m_state == ConnectionState::Blocked)
        return true;
    return m_state == ConnectionState::Disconnected && !m_lineName.isEmpty();
}

} // namespace kestro
