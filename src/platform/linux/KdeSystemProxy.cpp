#include "platform/linux/KdeSystemProxy.h"

#include "shared/CorePorts.h"
#include "shared/DebugLog.h"

namespace kestro {

namespace {

const QString kFile = QStringLiteral("kioslaverc");
const QString kGroup = QStringLiteral("Proxy Settings");
const QString kProxyType = QStringLiteral("ProxyType");
// ProxyType: 0 no proxy, 1 the addresses below, 2 a PAC file, 3 found by
// WPAD, 4 taken from environment variables.
const QString kNoProxy = QStringLiteral("0");
const QString kManual = QStringLiteral("1");

bool allDigits(QStringView text)
{
    return !text.isEmpty()
        && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

} // namespace

KdeSystemProxy::KdeSystemProxy(CommandRunner& runner, int version,
                               std::function<void()> tellPrograms)
    : CommandProxyBase(runner)
    , m_writer(QStringLiteral("kwriteconfig%1").arg(version))
    , m_reader(QStringLiteral("kreadconfig%1").arg(version))
    , m_tellPrograms(std::move(tellPrograms))
{
}

std::optional<ProxyEndpoint> KdeSystemProxy::parseAddress(const QString& value)
{
    QString text = value.trimmed();
    const qsizetype scheme = text.indexOf(QLatin1String("://"));
    if (scheme >= 0)
        text = text.mid(scheme + 3);
    const qsizetype space = text.lastIndexOf(u' ');
    if (space < 0) {
        const std::optional<ProxyEndpoint> endpoint = ProxyEndpoint::parse(text);
        if (endpoint && !endpoint->host.contains(u' '))
            return endpoint;
        return std::nullopt;
    }
    const QString host = text.left(space).trimmed();
    const QString port = text.mid(space + 1);
    if (host.isEmpty() || host.contains(u' ') || !allDigits(port))
        return std::nullopt;
    return ProxyEndpoint { host, port };
}

QString KdeSystemProxy::formatAddress(const QString& scheme, const ProxyEndpoint& endpoint)
{
    return scheme + QLatin1String("://") + endpoint.host + u' ' + endpoint.port;
}

QStringList KdeSystemProxy::write(const QString& key, const QString& value) const
{
    return { m_writer, QStringLiteral("--file"), kFile, QStringLiteral("--group"),
             kGroup,   QStringLiteral("--key"),  key,   value };
}

QCoro::Task<std::optional<QString>> KdeSystemProxy::read(QString key)
{
    const QStringList arguments { QStringLiteral("--file"),  kFile,
                                  QStringLiteral("--group"), kGroup,
                                  QStringLiteral("--key"),   key };
    const CommandResult result = co_await run(m_reader, arguments);
    if (!result.succeeded())
        co_return std::nullopt;
    co_return QString::fromUtf8(result.standardOutput).trimmed();
}

QCoro::Task<bool> KdeSystemProxy::isEnabled()
{
    const std::optional<QString> type = co_await read(kProxyType);
    // An absent key reads as empty: KDE's default, no proxy.
    co_return type && !type->isEmpty() && *type != kNoProxy;
}

QCoro::Task<bool> KdeSystemProxy::setEnabled(bool on)
{
    const QList<QStringList> commands { write(kProxyType, on ? kManual : kNoProxy) };
    const bool written = co_await chain(commands);
    m_tellPrograms();
    co_return written;
}

QCoro::Task<bool> KdeSystemProxy::setServer(QString address)
{
    const std::optional<ProxyEndpoint> endpoint = ProxyEndpoint::parse(address);
    if (!endpoint) {
        debugLog(lcPlatform(), QStringLiteral("proxyServer parse error!"));
        co_return false;
    }
    const QString http = formatAddress(QStringLiteral("http"), *endpoint);
    // KDE hands SOCKS to programs that speak no HTTP proxy. The core serves
    // SOCKS on its own port beside HTTP; any other address has no SOCKS
    // side we know of, and an old SOCKS entry must not send traffic elsewhere.
    const QString socks = endpoint->isCoreAddress()
        ? formatAddress(QStringLiteral("socks"),
                        ProxyEndpoint { endpoint->host, QString::number(kCoreSocksPort) })
        : QString();
    // The addresses go first, so a program that reads the file between two
    // writes never finds the switch on with old addresses behind it.
    const QList<QStringList> commands {
        write(QStringLiteral("httpProxy"), http),
        write(QStringLiteral("httpsProxy"), http),
        write(QStringLiteral("socksProxy"), socks),
        write(kProxyType, kManual),
    };
    const bool written = co_await chain(commands);
    m_tellPrograms();
    co_return written;
}

QCoro::Task<std::optional<ProxyEndpoint>> KdeSystemProxy::activeServer()
{
    // A PAC file, WPAD or the environment: no single server to compare.
    const std::optional<QString> type = co_await read(kProxyType);
    if (!type || *type != kManual)
        co_return std::nullopt;
    const std::optional<QString> http = co_await read(QStringLiteral("httpProxy"));
    if (!http)
        co_return std::nullopt;
    co_return parseAddress(*http);
}

} // namespace kestro
