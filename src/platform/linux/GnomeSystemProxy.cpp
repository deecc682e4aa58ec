/*
 * Reads and writes GNOME's proxy settings by running gsettings and parsing the text it prints. The
 * mode key is the switch, while host and port sit in the HTTP child schema. Switching therefore
 * touches the mode alone and leaves the stored address in place, whereas setServer() writes the
 * address and turns the mode to manual as well.
 */
#include "platform/linux/GnomeSystemProxy.h"

#include "shared/DebugLog.h"

namespace kestro {

namespace {

// Puts the program name in front, as chain() takes whole command lines while run() takes the
// program apart from its arguments.
QStringList gsettings(std::initializer_list<QString> arguments)
{
    return QStringList { QStringLiteral("gsettings") } + QStringList(arguments);
}

const QString kProxySchema = QStringLiteral("org.gnome.system.proxy");
const QString kHttpSchema = QStringLiteral("org.gnome.system.proxy.http");

} // namespace

// The first line that is not blank decides. Every mode but "none" counts as on, so "'auto'" gives
// true although activeServer() finds no server for it.
std::optional<bool> GnomeSystemProxy::parseMode(const QByteArray& output)
{
    const QStringList lines = QString::fromUtf8(output).split(u'\n');
    for (const QString& line : lines) {
        QString mode = line.trimmed();
        if (mode.isEmpty())
            continue;
        mode.remove(u'\'');
        return mode != QLatin1String("none");
    }
    return std::nullopt;
}

QString GnomeSystemProxy::parseValue(const QByteArray& output)
{
    QString value = QString::fromUtf8(output).trimmed();
    // Typed integers print with their type when it is not the default one.
    const qsizetype space = value.lastIndexOf(u' ');
    // In "uint32 10809" the last space is at index 6, so the text from index 7 on, "10809", is
    // kept. A quoted string is not cut, as its spaces belong to the value.
    if (!value.startsWith(u'\'') && space >= 0)
        value = value.mid(space + 1);
    // The size check keeps a lone quote from passing as both the opening and the closing one.
    if (value.size() >= 2 && value.startsWith(u'\'') && value.endsWith(u'\''))
        value = value.mid(1, value.size() - 2);
    return value;
}

QCoro::Task<bool> GnomeSystemProxy::isEnabled()
{
    const QStringList arguments { QStringLiteral("get"), kProxySchema, QStringLiteral("mode") };
    const CommandResult result = co_await run(QStringLiteral("gsettings"), arguments);
    if (!result.succeeded())
        co_return false;
    const std::optional<bool> enabled = parseMode(result.standardOutput);
    if (!enabled)
        debugLog(lcPlatform(), QStringLiteral("system proxy: gsettings gave no proxy mode"));
    // A failed command and an unreadable mode both answer false, the same as a proxy that is off.
    co_return enabled.value_or(false);
}

QCoro::Task<bool> GnomeSystemProxy::setEnabled(bool on)
{
    const QString mode = on ? QStringLiteral("manual") : QStringLiteral("none");
    const QStringList arguments { QStringLiteral("set"), kProxySchema, QStringLiteral("mode"),
                                  mode };
    co_return co_await succeeds(QStringLiteral("gsettings"), arguments);
}

QCoro::Task<bool> GnomeSystemProxy::setServer(QString address)
{
    const std::optional<ProxyEndpoint> endpoint = ProxyEndpoint::parse(address);
    if (!endpoint) {
        debugLog(lcPlatform(), QStringLiteral("proxyServer parse error!"));
        co_return false;
    }
    const QString set = QStringLiteral("set");
    QList<QStringList> commands {
        gsettings({ set, kProxySchema, QStringLiteral("mode"), QStringLiteral("manual") }),
        gsettings({ set, kHttpSchema, QStringLiteral("enabled"), QStringLiteral("true") }),
        gsettings({ set, kHttpSchema, QStringLiteral("host"), endpoint->host }),
        gsettings({ set, kHttpSchema, QStringLiteral("port"), endpoint->port }),
        gsettings({ set, kProxySchema, QStringLiteral("use-same-proxy"), QStringLiteral("true") }),
    };
    co_return co_await chain(commands);
}

// Asks for the mode first, so host and port are read only in manual mode; if either read fails
// there is no endpoint at all, never half of one.
QCoro::Task<std::optional<ProxyEndpoint>> GnomeSystemProxy::activeServer()
{
    const QString get = QStringLiteral("get");
    const QStringList modeArguments { get, kProxySchema, QStringLiteral("mode") };
    const CommandResult mode = co_await run(QStringLiteral("gsettings"), modeArguments);
    // "auto" hands the choice to a PAC file: no single server to compare.
    if (!mode.succeeded() || parseValue(mode.standardOutput) != QLatin1String("manual"))
        co_return std::nullopt;
    const QStringList hostArguments { get, kHttpSchema, QStringLiteral("host") };
    const CommandResult host = co_await run(QStringLiteral("gsettings"), hostArguments);
    const QStringList portArguments { get, kHttpSchema, QStringLiteral("port") };
    const CommandResult port = co_await run(QStringLiteral("gsettings"), portArguments);
    if (!host.succeeded() || !port.succeeded())
        co_return std::nullopt;
    co_return ProxyEndpoint { parseValue(host.standardOutput), parseValue(port.standardOutput) };
}

} // namespace kestro
