#pragma once

#include "connection/controller/ConnectionState.h"

#include <QObject>
#include <QString>

namespace kestro {

class ConnectionController;
class LineList;

// What the tray and the desktop's notices say of the connection: one of four
// pictures, the state in words with the chosen line, and the tray's connect
// entry. A failed connect or a dropped connection is shown until the next
// attempt, so a glance at the tray tells that the last try did not hold.
class ConnectionStatus : public QObject
{
    Q_OBJECT
public:
    enum class Phase {
        Disconnected,
        // Connecting, disconnecting, or a core being started again.
        Connecting,
        Connected,
        // Disconnected because the last connect failed or the connection dropped.
        Problem,
        // Neither connected nor let out directly: a tunnel's guard stands.
        Blocked,
    };

    explicit ConnectionStatus(QObject* parent = nullptr);

    // Takes the controller's state, failures and drops, and the chosen line.
    void follow(ConnectionController& controller, LineList& lines);

    void setState(ConnectionState state);
    // No line chosen: empty.
    void setLineName(const QString& name);
    void noteFailure();
    void noteDrop();

    Phase phase() const;
    ConnectionState state() const { return m_state; }
    const QString& lineName() const { return m_lineName; }
    // The state in words, in the current language.
    QString stateText() const;
    // "Kestro VPN — Connected · Tokyo 01".
    QString toolTip() const;

    // The tray's entry: connects while disconnected (with a line chosen),
    // disconnects while connected or blocked, and does nothing in between.
    QString actionText() const;
    bool actionEnabled() const;
    bool actionConnects() const { return m_state == ConnectionState::Disconnected; }

signals:
    void changed();

private:
    enum class Problem { None, Failed, Dropped };

    ConnectionState m_state = ConnectionState::Disconnected;
    QString m_lineName;
    Problem m_problem = Problem::None;
};

} // namespace kestro
