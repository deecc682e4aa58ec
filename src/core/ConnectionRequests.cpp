#include "core/ConnectionRequests.h"

#include "connection/Connection.h"
#include "event/AppConfig.h"
#include "event/EventBus.h"
#include "event/model/ExitAppEvent.h"
#include "prefs/AsyncWait.h"
#include "session/Session.h"
#include "shared/DebugLog.h"

#include <QPointer>
#include <QTimer>

#include <memory>

namespace kestro {

namespace {

bool isSettled(ConnectionState state)
{
    return state == ConnectionState::Connected || state == ConnectionState::Disconnected;
}

QString stateName(ConnectionState state)
{
    switch (state) {
    case ConnectionState::Connected:
        return QStringLiteral("connected");
    case ConnectionState::Connecting:
        return QStringLiteral("connecting");
    case ConnectionState::Disconnected:
        return QStringLiteral("disconnected");
    case ConnectionState::Disconnecting:
        return QStringLiteral("disconnecting");
    }
    return {};
}

// Fired at most once, so its awaiter is resumed once (see AsyncWait.h).
struct OnceRelay
{
    WaitRelay relay;
    bool fired = false;
    void fire()
    {
        if (fired)
            return;
        fired = true;
        Q_EMIT relay.fired();
    }
};

} // namespace

ConnectionRequests::ConnectionRequests(Connection& connection, Hooks hooks, QObject* parent)
    : QObject(parent)
    , m_connection(connection)
    , m_hooks(std::move(hooks))
{
    if (!m_hooks.isSignedIn)
        m_hooks.isSignedIn = [] { return Session::instance().checkSignedIn(); };
    if (!m_hooks.quit)
        m_hooks.quit = [] { AppConfig::GLOBAL_EVENT_BUS().fire(ExitAppEvent {}); };
}

QCoro::Task<ConnectionState> ConnectionRequests::settled()
{
    ConnectionController& controller = m_connection.connection();
    if (isSettled(controller.state()))
        co_return controller.state();
    auto once = std::make_shared<OnceRelay>();
    // The relay holds no reference to itself: it goes with the last waiter.
    const std::weak_ptr<OnceRelay> weak = once;
    connect(&controller, &ConnectionController::stateChanged, &once->relay,
            [weak](ConnectionState state) {
                if (const auto relay = weak.lock(); relay && isSettled(state))
                    relay->fire();
            });
    QPointer<ConnectionRequests> self(this);
    co_await qCoro(&once->relay, &WaitRelay::fired, m_hooks.settleWait);
    if (!self)
        co_return ConnectionState::Disconnected;
    co_return m_connection.connection().state();
}

QCoro::Task<ConnectionState>
ConnectionRequests::connectLine(std::optional<LineList::Selection> target)
{
    QPointer<ConnectionRequests> self(this);
    LineList& lines = m_connection.lines();
    const auto& chosen = lines.selected();
    if (target && (!chosen || chosen->lid != target->lid)) {
        // Choosing another line reconnects by itself, as in the picker.
        co_await lines.selectLine(target->lid, target->name);
    } else {
        // A connect or disconnect under way finishes first, as the button
        // does nothing meanwhile.
        const ConnectionState now = co_await settled();
        if (!self)
            co_return ConnectionState::Disconnected;
        if (now == ConnectionState::Disconnected)
            co_await m_connection.connection().startVPN(ConnectOrigin::CommandLine);
    }
    if (!self)
        co_return ConnectionState::Disconnected;
    co_return co_await settled();
}

QCoro::Task<ConnectionState> ConnectionRequests::disconnect()
{
    QPointer<ConnectionRequests> self(this);
    const ConnectionState now = co_await settled();
    if (!self)
        co_return ConnectionState::Disconnected;
    if (now == ConnectionState::Connected)
        co_await m_connection.connection().stopVPN();
    if (!self)
        co_return ConnectionState::Disconnected;
    co_return co_await settled();
}

std::optional<LineList::Selection> ConnectionRequests::findLine(const QString& nameOrId) const
{
    const QList<Line>& lines = m_connection.lines().model().lines();
    for (const Line& line : lines) {
        if (!line.lid || line.lid->isEmpty())
            continue;
        const QString name = line.name.value_or(QString());
        if (*line.lid == nameOrId || name.compare(nameOrId, Qt::CaseInsensitive) == 0)
            return LineList::Selection { *line.lid, name };
    }
    return std::nullopt;
}

QCoro::Task<std::optional<LineList::Selection>> ConnectionRequests::lookUp(QString nameOrId)
{
    if (auto found = findLine(nameOrId))
        co_return found;
    LineList& lines = m_connection.lines();
    if (lines.model().rowCount() > 0)
        co_return std::nullopt;
    // A client started a moment ago may not have its list yet.
    auto once = std::make_shared<OnceRelay>();
    const std::weak_ptr<OnceRelay> weak = once;
    connect(&lines, &LineList::linesChanged, &once->relay, [weak] {
        if (const auto relay = weak.lock())
            relay->fire();
    });
    QPointer<ConnectionRequests> self(this);
    co_await lines.initLines();
    if (self && lines.model().rowCount() == 0)
        co_await qCoro(&once->relay, &WaitRelay::fired, m_hooks.linesWait);
    if (!self)
        co_return std::nullopt;
    co_return findLine(nameOrId);
}

QJsonObject ConnectionRequests::describe(int exit, bool signedIn) const
{
    QJsonObject answer;
    answer.insert(QStringLiteral("exit"), exit);
    answer.insert(QStringLiteral("state"), stateName(m_connection.connection().state()));
    const auto& chosen = m_connection.lines().selected();
    answer.insert(QStringLiteral("line"), chosen ? QJsonValue(chosen->name) : QJsonValue());
    answer.insert(QStringLiteral("lineId"), chosen ? QJsonValue(chosen->lid) : QJsonValue());
    answer.insert(QStringLiteral("signedIn"), signedIn);
    return answer;
}

QCoro::Task<QJsonObject> ConnectionRequests::answer(CommandLine::Request request)
{
    QPointer<ConnectionRequests> self(this);
    const auto isSignedIn = m_hooks.isSignedIn;
    const bool signedIn = co_await isSignedIn();
    if (!self)
        co_return QJsonObject();
    const auto stateExit = [&] {
        if (m_connection.connection().state() == ConnectionState::Connected)
            return int(CommandLine::Success);
        return signedIn ? int(CommandLine::NotConnected) : int(CommandLine::NotSignedIn);
    };
    switch (request.action) {
    case CommandLine::Action::Status:
        co_return describe(stateExit(), signedIn);
    case CommandLine::Action::Connect: {
        if (!signedIn)
            co_return describe(CommandLine::NotSignedIn, signedIn);
        std::optional<LineList::Selection> target;
        if (!request.line.isEmpty()) {
            target = co_await lookUp(request.line);
            if (!self)
                co_return QJsonObject();
            if (!target)
                co_return describe(CommandLine::NoSuchLine, signedIn);
        } else if (!m_connection.lines().selected()) {
            co_return describe(CommandLine::NoSuchLine, signedIn);
        }
        debugLog(lcApp(), QStringLiteral("the command line asks to connect"));
        const ConnectionState state = co_await connectLine(target);
        if (!self)
            co_return QJsonObject();
        co_return describe(state == ConnectionState::Connected ? CommandLine::Success
                                                               : CommandLine::NotConnected,
                           signedIn);
    }
    case CommandLine::Action::Disconnect: {
        debugLog(lcApp(), QStringLiteral("the command line asks to disconnect"));
        const ConnectionState state = co_await disconnect();
        if (!self)
            co_return QJsonObject();
        co_return describe(state == ConnectionState::Disconnected ? CommandLine::Success
                                                                  : CommandLine::NotConnected,
                           signedIn);
    }
    case CommandLine::Action::Quit: {
        debugLog(lcApp(), QStringLiteral("the command line asks to quit"));
        QJsonObject answer = describe(CommandLine::Success, signedIn);
        // After the answer has gone out: the quit may end the event loop.
        QTimer::singleShot(0, this, [quit = m_hooks.quit] { quit(); });
        co_return answer;
    }
    default: {
        QJsonObject refused = describe(CommandLine::Usage, signedIn);
        co_return refused;
    }
    }
}

} // namespace kestro
