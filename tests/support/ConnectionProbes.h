#pragma once

#include <QHostAddress>
#include <QProcess>
#include <QString>
#include <QTcpServer>

namespace kestro::test {

// What an end-to-end test looks at from outside the client: GNOME's proxy
// settings and the loopback ports a core or a service holds.

inline QString gsetting(const QString& schema, const QString& key)
{
    QProcess p;
    p.start(QStringLiteral("gsettings"), { QStringLiteral("get"), schema, key });
    p.waitForFinished();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

inline QString proxyMode()
{
    return gsetting(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode"));
}

inline bool portFree(quint16 port, const QString& host = QStringLiteral("127.0.0.1"))
{
    QTcpServer probe;
    return probe.listen(QHostAddress(host), port);
}

inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace kestro::test
