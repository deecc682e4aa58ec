#include "connection/controller/CoreReadiness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace kestro {

namespace {

using PortRange = CoreReadiness::PortRange;

std::optional<quint16> portNumber(QStringView text)
{
    bool isNumber = false;
    const uint port = text.trimmed().toUInt(&isNumber);
    if (!isNumber || port == 0 || port > 65535)
        return std::nullopt;
    return static_cast<quint16>(port);
}

// "443", "1000-2000" or a list of them with commas; a whole number. Anything
// else ("env:PORT", a fraction) cannot be read here.
std::optional<QList<PortRange>> portsOf(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (number < 1 || number > 65535 || number != static_cast<int>(number))
            return std::nullopt;
        const auto port = static_cast<quint16>(number);
        return QList<PortRange> { { port, port } };
    }
    if (!value.isString())
        return std::nullopt;
    QList<PortRange> ranges;
    const QString text = value.toString();
    for (const QStringView part : QStringView(text).split(u',')) {
        const qsizetype dash = part.indexOf(u'-');
        const std::optional<quint16> first = portNumber(dash < 0 ? part : part.first(dash));
        const std::optional<quint16> last = dash < 0 ? first : portNumber(part.sliced(dash + 1));
        if (!first || !last || *last < *first)
            return std::nullopt;
        ranges << PortRange { *first, *last };
    }
    return ranges;
}

// The members of `object` named `name` in any letter case: the core's reader
// matches names that way, so each of them may be the one it takes.
QList<QJsonValue> membersNamed(const QJsonObject& object, QLatin1StringView name)
{
    QList<QJsonValue> found;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            found << it.value();
    }
    return found;
}

} // namespace

std::optional<QList<PortRange>> CoreReadiness::inboundPorts(const QString& configuration)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(configuration.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    QList<QJsonValue> inbounds;
    bool named = false;
    for (const QLatin1StringView list :
         { QLatin1StringView("inbounds"), QLatin1StringView("inboundDetour") }) {
        for (const QJsonValue& value : membersNamed(root, list)) {
            named = true;
            if (!value.isArray())
                return std::nullopt;
            for (const QJsonValue& inbound : value.toArray())
                inbounds << inbound;
        }
    }
    for (const QJsonValue& value : membersNamed(root, QLatin1StringView("inbound"))) {
        named = true;
        inbounds << value;
    }
    // No inbound at all is no configuration of a proxy core.
    if (!named)
        return std::nullopt;
    QList<PortRange> ranges;
    for (const QJsonValue& inbound : inbounds) {
        if (!inbound.isObject())
            return std::nullopt;
        const QList<QJsonValue> ports = membersNamed(inbound.toObject(), QLatin1StringView("port"));
        if (ports.isEmpty())
            return std::nullopt;
        for (const QJsonValue& port : ports) {
            const std::optional<QList<PortRange>> read = portsOf(port);
            if (!read)
                return std::nullopt;
            ranges << *read;
        }
    }
    return ranges;
}

CoreReadiness CoreReadiness::judge(const QList<ListeningSocket>& sockets, qint64 corePid,
                                   const QList<quint16>& ports,
                                   const std::optional<QList<PortRange>>& receivingPorts)
{
    // Only TCP listeners count as holding a port: the core's check before
    // its start and the system proxy are about TCP.
    const auto holdsOurPort = [&ports](const ListeningSocket& socket) {
        return socket.protocol == ListeningSocket::Protocol::Tcp && ports.contains(socket.port);
    };
    const auto receivesThere = [&](const ListeningSocket& socket) {
        if (socket.protocol == ListeningSocket::Protocol::Tcp || !receivingPorts
            || ports.contains(socket.port))
            return true;
        return std::any_of(receivingPorts->cbegin(), receivingPorts->cend(),
                           [&](const PortRange& range) { return range.contains(socket.port); });
    };
    // Refusals first: a core that also opened 0.0.0.0 is not made acceptable
    // by the loopback socket beside it. Any port and either protocol: an
    // inbound the configuration adds beside ours is as open a proxy.
    for (const ListeningSocket& socket : sockets) {
        if (socket.pids.contains(corePid) && !socket.isLoopbackOnly() && receivesThere(socket))
            return { Verdict::BeyondThisDevice, socket };
    }
    for (const ListeningSocket& socket : sockets) {
        const bool another
            = socket.heldByOther || (!socket.pids.isEmpty() && !socket.pids.contains(corePid));
        if (holdsOurPort(socket) && another)
            return { Verdict::PortTaken, socket };
    }
    // A socket the system names no process for is ambiguous: "ss" lists the
    // sockets after it has mapped the processes, so the core's own socket,
    // opened in between, shows without a holder once. Another look settles
    // it; one that stays unnamed belongs to another user's process.
    const auto unnamed
        = std::find_if(sockets.cbegin(), sockets.cend(), [&](const ListeningSocket& socket) {
              return holdsOurPort(socket) && socket.pids.isEmpty() && !socket.heldByOther;
          });
    if (unnamed != sockets.cend())
        return { Verdict::NotYet, *unnamed };
    const bool allServed = std::all_of(ports.cbegin(), ports.cend(), [&](quint16 port) {
        return std::any_of(sockets.cbegin(), sockets.cend(), [&](const ListeningSocket& socket) {
            return holdsOurPort(socket) && socket.port == port && socket.pids.contains(corePid)
                && socket.servesIpv4Loopback();
        });
    });
    return { allServed ? Verdict::Ready : Verdict::NotYet, {} };
}

} // namespace kestro
