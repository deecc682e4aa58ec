/*
 * Interprets the address texts of listening sockets and picks the process probe for a system.
 * ListeningSocket::at splits host from port but keeps the host as text; the two loopback questions
 * parse it through hostAddress, which brings different spellings to one form.
 */
#include "platform/ProcessProbe.h"

#include "platform/linux/LinuxProcessProbe.h"
#include "platform/macos/MacProcessProbe.h"
#include "platform/windows/WindowsProcessProbe.h"

#include <QHostAddress>

namespace kestro {

QString PortListener::describe() const
{
    // Program "web" with pid 42 gives "web (42)"; without a program it is "42", and with neither
    // it is empty.
    if (program.isEmpty())
        return pid > 0 ? QString::number(pid) : QString();
    return pid > 0 ? QStringLiteral("%1 (%2)").arg(program).arg(pid) : program;
}

namespace {

// "[::1]", "127.0.0.1%lo", "::ffff:127.0.0.1" as one address; null for a
// wildcard ("*") or anything unreadable.
QHostAddress hostAddress(QString text)
{
    if (text.startsWith(u'[') && text.endsWith(u']'))
        text = text.mid(1, text.size() - 2);
    // ss adds the interface a socket is bound to ("127.0.0.1%lo"); it does
    // not change who can reach the address.
    const qsizetype scope = text.indexOf(u'%');
    if (scope >= 0)
        text.truncate(scope);
    QHostAddress address(text);
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

} // namespace

ListeningSocket ListeningSocket::at(const QString& localAddress)
{
    // The last colon, as IPv6 hosts contain colons too: "[::1]:8080" splits into "[::1]" and 8080.
    const qsizetype colon = localAddress.lastIndexOf(u':');
    if (colon <= 0)
        return {};
    bool isNumber = false;
    const uint port = localAddress.mid(colon + 1).toUInt(&isNumber);
    // Checked before the narrowing cast, which would turn 65536 into 0.
    if (!isNumber || port == 0 || port > 65535)
        return {};
    return ListeningSocket { localAddress.left(colon), static_cast<quint16>(port), {} };
}

bool ListeningSocket::isLoopbackOnly() const
{
    const QHostAddress host = hostAddress(address);
    // A wildcard such as "*" parses to null and so counts as reachable from outside.
    return !host.isNull() && host.isLoopback();
}

bool ListeningSocket::servesIpv4Loopback() const
{
    return hostAddress(address) == QHostAddress(QHostAddress::LocalHost);
}

std::unique_ptr<ProcessProbe> ProcessProbe::create(OsKind os, CommandRunner& runner)
{
    switch (os) {
    case OsKind::MacOS:
        return std::make_unique<MacProcessProbe>(runner);
    case OsKind::Windows:
        return std::make_unique<WindowsProcessProbe>(runner);
    case OsKind::Linux:
        break;
    }
    return std::make_unique<LinuxProcessProbe>(runner);
}

} // namespace kestro
