/*
 * Reads and switches the SOCKS proxy of one network service by running networksetup and picking
 * apart its text output. The two getters run the same query and hand the output to the static
 * parsers, while the setters judge by whether the command succeeded. No proxy state is kept here,
 * so each answer comes from a fresh run.
 */
#include "platform/macos/MacSystemProxy.h"

#include "shared/DebugLog.h"

namespace kestro {

namespace {
const QString kNetworkSetup = QStringLiteral("networksetup");
// Shared by the reads and the writes, so a query reports on the same service that was switched.
const QString kService = QStringLiteral("wi-fi");
} // namespace

std::optional<bool> MacSystemProxy::parseEnabled(const QByteArray& output)
{
    const QStringList lines = QString::fromUtf8(output).split(u'\n');
    for (const QString& line : lines) {
        // The first match decides, which matters because networksetup also prints an
        // "Authenticated Proxy Enabled" line further down. "Enabled: Yes" gives true and "Enabled:
        // No" false.
        if (line.contains(QLatin1String("Enabled")))
            return line.trimmed().endsWith(QLatin1String("Yes"));
    }
    return std::nullopt;
}

std::optional<ProxyEndpoint> MacSystemProxy::parseServer(const QByteArray& output)
{
    // An output without an Enabled line gives nullopt, which also differs from true, so it is
    // treated like a proxy that is off.
    if (parseEnabled(output) != true)
        return std::nullopt;
    QString host;
    QString port;
    const QStringList lines = QString::fromUtf8(output).split(u'\n');
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("Server:")) && host.isEmpty())
            host = trimmed.mid(7).trimmed();
        else if (trimmed.startsWith(QLatin1String("Port:")) && port.isEmpty())
            port = trimmed.mid(5).trimmed();
    }
    if (host.isEmpty() || port.isEmpty())
        return std::nullopt;
    return ProxyEndpoint { host, port };
}

QCoro::Task<bool> MacSystemProxy::isEnabled()
{
    const QStringList arguments { QStringLiteral("-getsocksfirewallproxy"), kService };
    const CommandResult result = co_await run(kNetworkSetup, arguments);
    if (!result.succeeded())
        co_return false;
    const std::optional<bool> enabled = parseEnabled(result.standardOutput);
    if (!enabled)
        debugLog(lcPlatform(), QStringLiteral("system proxy: networksetup gave no Enabled line"));
    // An unreadable answer is logged but reported as off, the same as a failed command.
    co_return enabled.value_or(false);
}

QCoro::Task<bool> MacSystemProxy::setEnabled(bool on)
{
    // Flips only the on/off state; the address is set separately by setServer().
    const QStringList arguments { QStringLiteral("-setsocksfirewallproxystate"), kService,
                                  on ? QStringLiteral("on") : QStringLiteral("off") };
    co_return co_await succeeds(kNetworkSetup, arguments);
}

QCoro::Task<bool> MacSystemProxy::setServer(QString address)
{
    const std::optional<ProxyEndpoint> endpoint = ProxyEndpoint::parse(address);
    if (!endpoint) {
        debugLog(lcPlatform(), QStringLiteral("proxyServer parse error!"));
        co_return false;
    }
    // Host and port go as two separate arguments, which is why the address is parsed before
    // anything is run.
    const QStringList arguments { QStringLiteral("-setsocksfirewallproxy"), kService,
                                  endpoint->host, endpoint->port };
    co_return co_await succeeds(kNetworkSetup, arguments);
}

QCoro::Task<std::optional<ProxyEndpoint>> MacSystemProxy::activeServer()
{
    const QStringList arguments { QStringLiteral("-getsocksfirewallproxy"), kService };
    const CommandResult result = co_await run(kNetworkSetup, arguments);
    // Callers get nullopt for a failed command as well as for a proxy that is off.
    if (!result.succeeded())
        co_return std::nullopt;
    co_return parseServer(result.standardOutput);
}

} // namespace kestro
