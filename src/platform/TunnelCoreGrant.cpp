#include "platform/TunnelCoreGrant.h"

#include "platform/linux/LinuxTunnelCapability.h"

#include <QCoroSignal>
#include <QObject>

#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace kestro {

namespace {

// The grant still waiting for the user, shared by every call of one
// TunnelGrantFunction.
class GrantInFlight final : public QObject
{
    Q_OBJECT
public:
    bool waiting = false;
    TunnelGrant answer = TunnelGrant::Failed;

signals:
    void answered();
};

// Everything by value: the attempt that started it may be gone when the user
// answers, and the function with it.
QCoro::Task<TunnelGrant> grantOnce(CommandRunner& runner, std::function<QString()> tunnelCorePath,
                                   bool runsAsRoot, std::shared_ptr<GrantInFlight> inFlight)
{
    // A second attempt while the prompt is open (a line switch, a connect
    // after a disconnect) waits for the user's one answer.
    if (inFlight->waiting) {
        co_await qCoro(inFlight.get(), &GrantInFlight::answered);
        co_return TunnelGrant(inFlight->answer);
    }
    inFlight->waiting = true;
    const TunnelGrant answer
        = co_await LinuxTunnelCapability::ensure(runner, tunnelCorePath(), runsAsRoot);
    inFlight->answer = answer;
    inFlight->waiting = false;
    emit inFlight->answered();
    co_return answer;
}

} // namespace

bool runningAsRoot()
{
#ifdef Q_OS_UNIX
    return ::geteuid() == 0;
#else
    return false;
#endif
}

TunnelGrantFunction tunnelGrantFor(OsKind os, CommandRunner& runner,
                                   std::function<QString()> tunnelCorePath, bool runsAsRoot)
{
    if (os != OsKind::Linux)
        return {};
    auto inFlight = std::make_shared<GrantInFlight>();
    return [&runner, path = std::move(tunnelCorePath), runsAsRoot, inFlight] {
        return grantOnce(runner, path, runsAsRoot, inFlight);
    };
}

} // namespace kestro

#include "TunnelCoreGrant.moc"
