/*
 * Reads and changes the current user's Windows proxy settings by running the reg tool, one command
 * per operation. The readers hand its raw output to the two static parsers, and parseServer relies
 * on parseEnabled so that a server left over from a switched-off proxy is not reported. The on/off
 * switch and the server are separate registry values, so neither setter changes the other. A query
 * that fails reads as off, or as no server.
 */
#include "platform/windows/WindowsSystemProxy.h"

#include "shared/DebugLog.h"

namespace kestro {

namespace {
const QString kReg = QStringLiteral("reg");
}

// The first line naming the value decides, by its last character: "ProxyEnable REG_DWORD 0x1"
// gives true, "0x0" gives false. Without such a line the result is nullopt, which isEnabled logs
// and reports as off.
std::optional<bool> WindowsSystemProxy::parseEnabled(const QByteArray& output)
{
    const QStringList lines = QString::fromUtf8(output).split(QStringLiteral("\r\n"));
    for (const QString& line : lines) {
        if (line.contains(QLatin1String("ProxyEnable")))
            return line.endsWith(u'1');
    }
    return std::nullopt;
}

std::optional<ProxyEndpoint> WindowsSystemProxy::parseServer(const QByteArray& output)
{
    // nullopt differs from true as well, so a missing ProxyEnable line ends here just as a 0 does.
    if (parseEnabled(output) != true)
        return std::nullopt;
    const QStringList lines = QString::fromUtf8(output).split(QStringLiteral("\r\n"));
    for (const QString& line : lines) {
        const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
        // Name, type and value: "ProxyServer REG_SZ host:1080" splits into exactly three fields,
        // its leading blanks dropped.
        if (fields.size() == 3 && fields[0] == QLatin1String("ProxyServer")) {
            if (fields[2].contains(u'=') || fields[2].contains(u';'))
                return std::nullopt;
            return ProxyEndpoint::parse(fields[2]);
        }
    }
    return std::nullopt;
}

QCoro::Task<bool> WindowsSystemProxy::isEnabled()
{
    const QStringList arguments { QStringLiteral("query"), kKey, QStringLiteral("/v"),
                                  QStringLiteral("ProxyEnable") };
    const CommandResult result = co_await run(kReg, arguments);
    if (!result.succeeded())
        co_return false;
    const std::optional<bool> enabled = parseEnabled(result.standardOutput);
    if (!enabled)
        debugLog(lcPlatform(), QStringLiteral("system proxy: reg gave no ProxyEnable line"));
    co_return enabled.value_or(false);
}

QCoro::Task<bool> WindowsSystemProxy::setEnabled(bool on)
{
    // /f makes reg overwrite an existing value instead of asking for confirmation.
    const QStringList arguments { QStringLiteral("add"),
                                  kKey,
                                  QStringLiteral("/v"),
                                  QStringLiteral("ProxyEnable"),
                                  QStringLiteral("/t"),
                                  QStringLiteral("REG_DWORD"),
                                  QStringLiteral("/f"),
                                  QStringLiteral("/d"),
                                  on ? QStringLiteral("1") : QStringLiteral("0") };
    co_return co_await succeeds(kReg, arguments);
}

QCoro::Task<bool> WindowsSystemProxy::setServer(QString address)
{
    // Windows keeps the address whole, scheme included.
    const QStringList arguments { QStringLiteral("add"),
                                  kKey,
                                  QStringLiteral("/v"),
                                  QStringLiteral("ProxyServer"),
                                  QStringLiteral("/f"),
                                  QStringLiteral("/d"),
                                  address };
    co_return co_await succeeds(kReg, arguments);
}

QCoro::Task<std::optional<ProxyEndpoint>> WindowsSystemProxy::activeServer()
{
    const QStringList arguments { QStringLiteral("query"), kKey };
    const CommandResult result = co_await run(kReg, arguments);
    if (!result.succeeded())
        co_return std::nullopt;
    co_return parseServer(result.standardOutput);
}

} // namespace kestro
