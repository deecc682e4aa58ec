#pragma once

#include "connection/controller/ConnectionState.h"
#include "connection/lines/LineList.h"
#include "core/CommandLine.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

namespace kestro {

class Connection;

// What is asked of the connection from outside the window (the command
// line, the start-up's connect): the same calls the home screen makes (a
// line chosen through the line list, the controller's start and stop), so
// nothing ends up in a state the window could not reach.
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
        // How long a connect or disconnect may take before it is answered as
        // it stands; covers a tunnel permission prompt.
        std::chrono::milliseconds settleWait { 60000 };
        // How long an empty line list may take to arrive before a named line
        // counts as missing.
        std::chrono::milliseconds linesWait { 10000 };
    };

    ConnectionRequests(Connection& connection, Hooks hooks, QObject* parent = nullptr);

    // Connects `target` (the chosen line when empty) as the home screen
    // would: choosing another line reconnects through the line list; the
    // chosen one connects with the controller's start. Completes once the
    // state has settled (connected or disconnected) or the wait is over.
    QCoro::Task<ConnectionState> connectLine(std::optional<LineList::Selection> target);
    // Ends the connection as the home screen's button would: a connect
    // still under way is waited for first.
    QCoro::Task<ConnectionState> disconnect();

    // The answer to a request of the command line: the exit status, the
    // state, the chosen line and whether someone is signed in.
    QCoro::Task<QJsonObject> answer(CommandLine::Request request);

    // A line of the list by name (case ignored) or id.
    std::optional<LineList::Selection> findLine(const QString& nameOrId) const;

private:
    QCoro::Task<ConnectionState> settled();
    QCoro::Task<std::optional<LineList::Selection>> lookUp(QString nameOrId);
    QJsonObject describe(int exit, bool signedIn) const;

    Connection& m_connection;
    Hooks m_hooks;
};

} // namespace kestro
