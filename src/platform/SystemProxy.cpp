/*
 * Picks the proxy implementation for the operating system and holds the logic the implementations
 * share. current() keeps one instance for the process, built from SystemFacts::current().
 * switchOffIfPointingAtCore() works through the virtual activeServer() and setEnabled(), so an
 * implementation gets it by supplying those two.
 */
#include "platform/SystemProxy.h"

#include "platform/SystemFacts.h"
#include "platform/linux/LinuxSystemProxy.h"
#include "platform/macos/MacSystemProxy.h"
#include "platform/windows/WindowsSystemProxy.h"
#include "shared/CorePorts.h"

#include "shared/DebugLog.h"

#include <QRegularExpression>

namespace kestro {

namespace {
SystemProxy* g_override = nullptr;
}

std::unique_ptr<SystemProxy> SystemProxy::create(const SystemFacts& facts)
{
    CommandRunner& runner = facts.commandRunner();
    switch (facts.os()) {
    case OsKind::MacOS:
        return std::make_unique<MacSystemProxy>(runner);
    case OsKind::Windows:
        return std::make_unique<WindowsSystemProxy>(runner);
    case OsKind::Linux:
        break;
    }
    return std::make_unique<LinuxSystemProxy>(runner, LinuxSession::of(facts));
}

SystemProxy& SystemProxy::current()
{
    if (g_override)
        return *g_override;
    // Later changes to the SystemFacts override do not reach this instance: it is built once.
    static const std::unique_ptr<SystemProxy> proxy = create(SystemFacts::current());
    return *proxy;
}

void SystemProxy::overrideForTesting(SystemProxy* proxy)
{
    g_override = proxy;
}

std::optional<ProxyEndpoint> ProxyEndpoint::parse(const QString& address)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(?:http://)?(?<host>.+):(?<port>\\d+)$"));
    const QRegularExpressionMatch match = pattern.match(address);
    if (!match.hasMatch())
        return std::nullopt;
    return ProxyEndpoint { match.captured(u"host"), match.captured(u"port") };
}

bool ProxyEndpoint::isCoreAddress() const
{
    // Compared as text, so "localhost" does not count as the core.
    if (host != QLatin1String("127.0.0.1"))
        return false;
    bool isNumber = false;
    const uint number = port.toUInt(&isNumber);
    return isNumber && (number == kCoreSocksPort || number == kCoreHttpPort);
}

QCoro::Task<bool> SystemProxy::isSystemWide()
{
    co_return true;
}

// True only when the proxy pointed at the core and setEnabled(false) succeeded; false also covers
// a proxy left alone.
QCoro::Task<bool> SystemProxy::switchOffIfPointingAtCore()
{
    const std::optional<ProxyEndpoint> server = co_await activeServer();
    if (!server || !server->isCoreAddress()) {
        debugLog(lcConnection(),
                 server ? QStringLiteral("system proxy points elsewhere; left as it is")
                        : QStringLiteral("system proxy is off or not a single server"));
        co_return false;
    }
    debugLog(lcConnection(),
             QStringLiteral("system proxy still points at the core; switching it off"));
    co_return co_await setEnabled(false);
}

} // namespace kestro
