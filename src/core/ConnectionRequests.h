#pragma once

#include "connection/controller/ConnectOrigin.h"
#include "connection/controller/ConnectionState.h"
#include "connection/lines/LineList.h"
#include "core/CommandLine.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace kestro {

class Connection;
class SingleInstance;

// What is asked of the connection from outside the window (the command
// line, the start-up's connect): through the connection's own connect and
// disconnect (Connection::connectLine, Connection::disconnect), as the home
// screen and the tray ask, so nothing ends up in a state the window could
// not reach.
class ConnectionRequests : public QObject
{
    Q_OBJECT
public:
    struct Hooks
    {
        // The stored sign-in (Session) when empty.
        std::function<QCoro::Task<bool>()> isSignedIn;
        // The tray's Exit (the exit event) when empty.
        std::function<void()> quit;
        // Where the bounds of a connect or disconnect come from: the same
        // figures the command line waits by, so it always hears the answer.
        CommandLine::Waits waits;
    };

    ConnectionRequests(Connection& connection, Hooks hooks, QObject* parent = nullptr);
    // Stops taking requests first: the socket may outlive this.
    ~ConnectionRequests() override;

    // Connects `target` (the chosen line when empty) for `origin`, waiting
    // first for a disconnect under way. Completes once the state has settled
    // (connected or disconnected) or the client's budget for a request is
    // spent, with the state then (connecting, when the connect goes on).
    QCoro::Task<ConnectionState> connectLine(std::optional<LineList::Selection> target,
                                             ConnectOrigin origin = ConnectOrigin::CommandLine);
    // Ends the connection, a connect under way included; completes as
    // connectLine does.
    QCoro::Task<ConnectionState> disconnect();

    // The answer to a request of the command line: the exit status, the
    // state, the chosen line and whether someone is signed in.
    QCoro::Task<QJsonObject> answer(CommandLine::Request request);

    // Answers the requests that reach `instance` until the quit begins
    // (the exit event, the application's end) or this goes.
    void serve(SingleInstance& instance);
    // The quit has begun: every request from now on, and one still waiting,
    // is answered "quitting" and changes nothing.
    void stopTakingRequests();
    bool takesRequests() const { return !m_quitting; }

    // A line of the list by name (case ignored) or id.
    std::optional<LineList::Selection> findLine(const QString& nameOrId) const;

signals:
    // stopTakingRequests() ran: whoever waits answers now.
    void requestsStopped();

private:
    QCoro::Task<ConnectionState> connectWithin(std::optional<LineList::Selection> target,
                                               ConnectOrigin origin, QDeadlineTimer deadline);
    QCoro::Task<ConnectionState> disconnectWithin(QDeadlineTimer deadline);
    QCoro::Task<ConnectionState> settled(QDeadlineTimer deadline);
    QCoro::Task<std::optional<LineList::Selection>> lookUp(QString nameOrId,
                                                           QDeadlineTimer deadline);
    QJsonObject describe(int exit, bool signedIn) const;

    Connection& m_connection;
    Hooks m_hooks;
    QPointer<SingleInstance> m_instance;
    bool m_quitting = false;
};

} // namespace kestro
