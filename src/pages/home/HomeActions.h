#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>

namespace kestro {

class Connection;
class ScreenContext;

// What the home screen's controls do, without the widgets: the connect
// button, the line selector and the network check.
class HomeActions : public QObject
{
    Q_OBJECT
public:
    struct Hooks
    {
        // Defaults are the shipped client's: the stored login and the
        // configured connectivity endpoint.
        std::function<QCoro::Task<bool>()> isSignedIn;
        std::function<QCoro::Task<int>()> testConnection;
        std::function<void()> openSignIn;
    };

    HomeActions(Connection& state, ScreenContext* context, Hooks hooks, QObject* parent = nullptr);

    // The connection's one button (Connection::toggle), pressed in the
    // window; answers whether it did something.
    bool tapConnect();
    // Signed in: loads the list first when it is empty, and asks for the
    // picker at once. Signed out: opens the sign-in screen.
    QCoro::Task<> chooseLine();
    // Shows the busy indicator while the check runs, then its outcome.
    QCoro::Task<> checkNetwork();

signals:
    void pickerRequested();

private:
    Connection& m_state;
    QPointer<ScreenContext> m_context;
    Hooks m_hooks;
};

} // namespace kestro
