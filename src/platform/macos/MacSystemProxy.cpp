#include "platform/macos/MacSystemProxy.h"

#include "util/DebugLog.h"

namespace kestro {

namespace {
const QString kNetworkSetup = QStringLiteral("networksetup");
const QString kService = QStringLiteral("wi-fi");
} // namespace

std::optional<bool> MacSystemProxy::parseEnabled(const QByteArray& output)
{
    const QStringList lines = QString::fromUtf8(output).split(u'\n');
    for (const QString& line : lines) {
        if (line.contains(QLatin1String("Enabled")))
            return line.trimmed().endsWith(QLatin1String("Yes"));
    }
    return std::nullopt;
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
    co_return enabled.value_or(false);
}

QCoro::Task<bool> MacSystemProxy::setEnabled(bool on)
{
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
    const QStringList arguments { QStringLiteral("-setsocksfirewallproxy"), kService,
                                  endpoint->host, endpoint->port };
    co_return co_await succeeds(kNetworkSetup, arguments);
}

} // namespace kestro
