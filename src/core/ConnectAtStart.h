#pragma once

#include "prefs/PreferencesSource.h"

#include <QCoroTask>
#include <QObject>

#include <functional>

namespace kestro {

class ConnectionRequests;
class Session;

// The "Connect at start" setting at work: once per run, when it is on and
// someone is signed in (now, or at the first sign-in of the run) with a
// remembered line, connects that line as the home screen's button would.
class ConnectAtStart : public QObject
{
    Q_OBJECT
public:
    // `requests` and `session` must outlive this.
    ConnectAtStart(ConnectionRequests& requests, Session& session, PreferencesSource preferences,
                   QObject* parent = nullptr);

    // Reads the setting and connects, or waits for the sign-in; completes
    // once the connect has been asked for or there is nothing to do.
    QCoro::Task<> run();

signals:
    // A connect was asked for (for tests and the log).
    void connecting();
    // Nothing will be connected in this run: the setting is off, or no line
    // was chosen.
    void declined();

private:
    QCoro::Task<> connectRemembered();

    ConnectionRequests& m_requests;
    Session& m_session;
    PreferencesSource m_preferences;
    bool m_done = false;
};

} // namespace kestro
