/*
 * Turns requests from the command line and the start-up into calls on the one Connection, and
 * waits for how they end. A message that reaches the SingleInstance handler goes through
 * answerMessage() to answer(), which checks the sign-in, finds the line, acts, and packs the
 * outcome with describe(). A single deadline, made when the request begins, is handed down through
 * the waits for the line list and the state. Once m_quitting is set it stays set, and
 * requestsStopped cuts those waits short. The object may go while a coroutine is suspended, so a
 * QPointer is checked before members are used again.
 */
#include "core/ConnectionRequests.h"

#include "connection/Connection.h"
#include "core/SingleInstance.h"
#include "event/AppConfig.h"
#include "event/EventBus.h"
#include "event/model/ExitAppEvent.h"
#include "prefs/AsyncWait.h"
#include "session/Session.h"
#include "shared/DebugLog.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace kestro {

namespace {

bool isSettled(ConnectionState state)
{
    // Blocked counts as an end too, so a connect that ends there is reported at once rather than
    // at the deadline. Only Connecting and Disconnecting are waited out.
    return state == ConnectionState::Connected || state == ConnectionState::Disconnected
        || state == ConnectionState::Blocked;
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
    case ConnectionState::Blocked:
        return QStringLiteral("blocked");
    }
    // Reached only by a value outside the named states.
    return {};
}

// Fired at most once, so its awaiter is resumed once (see AsyncWait.h).
struct OnceRelay
{
    // Also the context object of the signal connections, which Qt drops when the relay is
    // destroyed with its last owner.
    WaitRelay relay;
    bool fired = false;
    void fire()
    {
        if (fired)
            return;
        // Set before the emit, so a fire() reached again from within it returns at once.
        fired = true;
        Q_EMIT relay.fired();
    }
};

std::chrono::milliseconds remaining(const QDeadlineTimer& deadline)
{
    // With 1500 ms left this gives 1500, and an expired deadline gives 0. A deadline that never
    // expires reports -1, which becomes 0 as well, so callers need a finite one.
    return std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime()));
}

// Free, so that nothing of the handler is touched after the object it asks
// may have gone.
QCoro::Task<QByteArray> answerMessage(QPointer<ConnectionRequests> requests, QByteArray message)
{
    // Stays the answer when the object has gone or has stopped taking requests.
    QJsonObject answer = CommandLine::quittingAnswer();
    if (requests && requests->takesRequests()) {
        // A message that is not a JSON object reaches fromMessage() as an empty object.
        answer = co_await requests->answer(
            CommandLine::fromMessage(QJsonDocument::fromJson(message).object()));
    }
    co_return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

} // namespace

ConnectionRequests::ConnectionRequests(Connection& connection, Hooks hooks, QObject* parent)
    : QObject(parent)
    , m_connection(connection)
    , m_hooks(std::move(hooks))
{
    // Empty hooks are filled in once here, so later code calls them without a check.
    if (!m_hooks.isSignedIn)
        m_hooks.isSignedIn = [] { return Session::instance().checkSignedIn(); };
    if (!m_hooks.quit)
        m_hooks.quit = [] { AppConfig::GLOBAL_EVENT_BUS().fire(ExitAppEvent {}); };
}

ConnectionRequests::~ConnectionRequests()
{
    // No waiter is woken here: one resumed inside a destructor would still
    // find this object alive.
    m_quitting = true;
    // Called directly rather than through stopTakingRequests(), which would emit requestsStopped
    // and wake the waiters.
    if (m_instance)
        m_instance->stopTakingRequests(
            QJsonDocument(CommandLine::quittingAnswer()).toJson(QJsonDocument::Compact));
}

void ConnectionRequests::serve(SingleInstance& instance)
{
    m_instance = &instance;
    // The handler holds a QPointer because the instance may outlive this object.
    instance.setRequestHandler([self = QPointer<ConnectionRequests>(this)](QByteArray message) {
        return answerMessage(self, std::move(message));
    });
    // The quit begins with the exit event (the tray's Exit, --quit) or, for
    // every other way, with the application's end; the teardown after it
    // runs event loops of its own, in which a request must start nothing.
    AppConfig::GLOBAL_EVENT_BUS().on<ExitAppEvent>(
        this, [this](const ExitAppEvent&) { stopTakingRequests(); });
    // An exit event is often followed by aboutToQuit; the second call finds m_quitting set and
    // returns.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &ConnectionRequests::stopTakingRequests);
}

void ConnectionRequests::stopTakingRequests()
{
    if (m_quitting)
        return;
    // Set before the signal below, since the waiters it wakes look at this flag to choose the
    // "quitting" answer.
    m_quitting = true;
    debugLog(lcApp(), QStringLiteral("the client is quitting: no more requests"));
    if (m_instance)
        m_instance->stopTakingRequests(
            QJsonDocument(CommandLine::quittingAnswer()).toJson(QJsonDocument::Compact));
    emit requestsStopped();
}

QCoro::Task<ConnectionState> ConnectionRequests::settled(QDeadlineTimer deadline)
{
    ConnectionController& controller = m_connection.controller();
    // A settled state may send no further change, so waiting for one could use up the whole
    // budget.
    if (isSettled(controller.state()) || deadline.hasExpired() || m_quitting)
        co_return controller.state();
    auto once = std::make_shared<OnceRelay>();
    // The relay holds no reference to itself: it goes with the last waiter.
    const std::weak_ptr<OnceRelay> weak = once;
    // Changes to a state still under way are passed over, so a move from Disconnecting to
    // Connecting does not end the wait.
    connect(&controller, &ConnectionController::stateChanged, &once->relay,
            [weak](ConnectionState state) {
                if (const auto relay = weak.lock(); relay && isSettled(state))
                    relay->fire();
            });
    connect(this, &ConnectionRequests::requestsStopped, &once->relay, [weak] {
        if (const auto relay = weak.lock())
            relay->fire();
    });
    QPointer<ConnectionRequests> self(this);
    // A signal and a timeout are treated alike: the state is read afresh afterwards, and a connect
    // that outlasts the deadline comes back as Connecting.
    co_await qCoro(&once->relay, &WaitRelay::fired, remaining(deadline));
    if (!self)
        co_return ConnectionState::Disconnected;
    co_return m_connection.controller().state();
}

QCoro::Task<ConnectionState>
ConnectionRequests::connectLine(std::optional<LineList::Selection> target, ConnectOrigin origin)
{
    // Starts a budget of its own, while answer() passes on what is left of the request's.
    return connectWithin(std::move(target), origin, QDeadlineTimer(m_hooks.waits.clientBudget()));
}

QCoro::Task<ConnectionState>
ConnectionRequests::connectWithin(std::optional<LineList::Selection> target, ConnectOrigin origin,
                                  QDeadlineTimer deadline)
{
    QPointer<ConnectionRequests> self(this);
    const auto& chosen = m_connection.lines().selected();
    // With line A chosen, a target of A or no target gives false, and a target of B gives true. A
    // target with nothing chosen also gives true.
    const bool anotherLine = target && (!chosen || chosen->lid != target->lid);
    // The chosen line again, while a disconnect is under way: it ends first.
    if (!anotherLine && m_connection.controller().state() == ConnectionState::Disconnecting) {
        co_await settled(deadline);
        if (!self)
            co_return ConnectionState::Disconnected;
    }
    // The quit may have begun during the wait above, and no connect may start after it.
    if (m_quitting)
        co_return m_connection.controller().state();
    co_await m_connection.connectLine(std::move(target), origin);
    if (!self)
        co_return ConnectionState::Disconnected;
    // Waits with the same deadline, so time spent on the earlier disconnect is already taken off.
    co_return co_await settled(deadline);
}

QCoro::Task<ConnectionState> ConnectionRequests::disconnect()
{
    return disconnectWithin(QDeadlineTimer(m_hooks.waits.clientBudget()));
}

QCoro::Task<ConnectionState> ConnectionRequests::disconnectWithin(QDeadlineTimer deadline)
{
    QPointer<ConnectionRequests> self(this);
    co_await m_connection.disconnect();
    if (!self)
        co_return ConnectionState::Disconnected;
    // Returns at once when the state is already Disconnected.
    co_return co_await settled(deadline);
}

std::optional<LineList::Selection> ConnectionRequests::findLine(const QString& nameOrId) const
{
    const QList<Line>& lines = m_connection.lines().model().lines();
    for (const Line& line : lines) {
        if (!line.lid || line.lid->isEmpty())
            continue;
        const QString name = line.name.value_or(QString());
        // The id must match exactly, the name in any case. The first hit in list order wins, so an
        // earlier line's name goes before a later line's id. A line with no name would match an
        // empty text, which answer() does not look up.
        if (*line.lid == nameOrId || name.compare(nameOrId, Qt::CaseInsensitive) == 0)
            return LineList::Selection { *line.lid, name };
    }
    return std::nullopt;
}

QCoro::Task<std::optional<LineList::Selection>> ConnectionRequests::lookUp(QString nameOrId,
                                                                           QDeadlineTimer deadline)
{
    if (auto found = findLine(nameOrId))
        co_return found;
    LineList& lines = m_connection.lines();
    // A list that has lines but not this one is taken as final, without a wait.
    if (lines.model().rowCount() > 0)
        co_return std::nullopt;
    // A client started a moment ago may not have its list yet.
    auto once = std::make_shared<OnceRelay>();
    const std::weak_ptr<OnceRelay> weak = once;
    const auto fire = [weak] {
        if (const auto relay = weak.lock())
            relay->fire();
    };
    connect(&lines, &LineList::linesChanged, &once->relay, fire);
    connect(this, &ConnectionRequests::requestsStopped, &once->relay, fire);
    QPointer<ConnectionRequests> self(this);
    co_await lines.initLines();
    // Waits only if the list is still empty after initLines().
    if (self && lines.model().rowCount() == 0 && !m_quitting) {
        // The earlier of the two bounds counts: with 8 s left for the request and a list wait of 5
        // s, it waits 5 s.
        const QDeadlineTimer listDeadline
            = std::min(deadline, QDeadlineTimer(m_hooks.waits.linesWait()));
        co_await qCoro(&once->relay, &WaitRelay::fired, remaining(listDeadline));
    }
    if (!self)
        co_return std::nullopt;
    co_return findLine(nameOrId);
}

QJsonObject ConnectionRequests::describe(int exit, bool signedIn) const
{
    QJsonObject answer;
    answer.insert(QStringLiteral("exit"), exit);
    // Read at the time of the call. The line fields below are JSON null when no line is chosen.
    answer.insert(QStringLiteral("state"), stateName(m_connection.controller().state()));
    const auto& chosen = m_connection.lines().selected();
    answer.insert(QStringLiteral("line"), chosen ? QJsonValue(chosen->name) : QJsonValue());
    answer.insert(QStringLiteral("lineId"), chosen ? QJsonValue(chosen->lid) : QJsonValue());
    answer.insert(QStringLiteral("signedIn"), signedIn);
    return answer;
}

QCoro::Task<QJsonObject> ConnectionRequests::answer(CommandLine::Request request)
{
    if (m_quitting)
        co_return CommandLine::quittingAnswer();
    // One budget for the whole request, whatever it waits for on the way.
    const QDeadlineTimer deadline(m_hooks.waits.clientBudget());
    QPointer<ConnectionRequests> self(this);
    // A copy in the coroutine's frame, so the function survives if this object goes while it runs.
    const auto isSignedIn = m_hooks.isSignedIn;
    const bool signedIn = co_await isSignedIn();
    // Gone or quitting meanwhile: the process is ending.
    const auto ending = [&] { return !self || m_quitting; };
    if (ending())
        co_return CommandLine::quittingAnswer();
    // Disconnected, Disconnecting and Blocked all take the caller's own status.
    const auto exitFor = [&](ConnectionState state, int otherwise) {
        if (state == ConnectionState::Connected)
            return int(CommandLine::Success);
        if (state == ConnectionState::Connecting)
            return int(CommandLine::StillConnecting);
        return otherwise;
    };
    switch (request.action) {
    case CommandLine::Action::Status:
        // A live connection gives Success even when signed out; the sign-in only decides between
        // the two failures.
        co_return describe(
            exitFor(m_connection.controller().state(),
                    signedIn ? int(CommandLine::NotConnected) : int(CommandLine::NotSignedIn)),
            signedIn);
    case CommandLine::Action::Connect: {
        if (!signedIn)
            co_return describe(CommandLine::NotSignedIn, signedIn);
        std::optional<LineList::Selection> target;
        // An empty name means the chosen line, so target stays empty and a line must have been
        // chosen.
        if (!request.line.isEmpty()) {
            target = co_await lookUp(request.line, deadline);
            if (ending())
                co_return CommandLine::quittingAnswer();
            if (!target)
                co_return describe(CommandLine::NoSuchLine, signedIn);
        } else if (!m_connection.lines().selected()) {
            co_return describe(CommandLine::NoSuchLine, signedIn);
        }
        debugLog(lcApp(), QStringLiteral("the command line asks to connect"));
        const ConnectionState state
            = co_await connectWithin(target, ConnectOrigin::CommandLine, deadline);
        if (ending())
            co_return CommandLine::quittingAnswer();
        co_return describe(exitFor(state, CommandLine::NotConnected), signedIn);
    }
    case CommandLine::Action::Disconnect: {
        debugLog(lcApp(), QStringLiteral("the command line asks to disconnect"));
        const ConnectionState state = co_await disconnectWithin(deadline);
        if (ending())
            co_return CommandLine::quittingAnswer();
        // Needs no sign-in. Blocked, or still Disconnecting when the budget ends, counts as
        // NotConnected.
        co_return describe(state == ConnectionState::Disconnected ? CommandLine::Success
                                                                  : CommandLine::NotConnected,
                           signedIn);
    }
    case CommandLine::Action::Quit: {
        debugLog(lcApp(), QStringLiteral("the command line asks to quit"));
        // Built before the stop, which makes other waiting requests answer "quitting" while this
        // one still reports Success.
        QJsonObject answer = describe(CommandLine::Success, signedIn);
        stopTakingRequests();
        // After the answer has gone out: the quit may end the event loop.
        QTimer::singleShot(0, this, [quit = m_hooks.quit] { quit(); });
        co_return answer;
    }
    default: {
        // An action without a case of its own changes nothing and gets the usage status.
        QJsonObject refused = describe(CommandLine::Usage, signedIn);
        co_return refused;
    }
    }
}

} // namespace kestro
