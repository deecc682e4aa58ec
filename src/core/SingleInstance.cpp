#include "core/SingleInstance.h"

#include "util/DebugLog.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStandardPaths>

namespace kestro {

namespace {

const QByteArray kShowRequest("show\n");

} // namespace

SingleInstance::SingleInstance(QString serverName, QObject* parent)
    : QObject(parent)
    , m_name(std::move(serverName))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName(OsKind os, const QString& runtimeFolder, const QString& userName)
{
    if (os == OsKind::Windows) {
        // A pipe name is machine-wide: the user's name keeps accounts apart.
        QString user = userName;
        user.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
        return QStringLiteral("kestro-") + (user.isEmpty() ? QStringLiteral("user") : user);
    }
    // The runtime folder is the user's own (mode 0700), so no other account
    // can take the name first or connect to it.
    return QDir(runtimeFolder).filePath(QStringLiteral("kestro.instance"));
}

QString SingleInstance::defaultServerName()
{
    QString user = qEnvironmentVariable("USERNAME");
    if (user.isEmpty())
        user = qEnvironmentVariable("USER");
    return serverName(buildOs(), QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation),
                      user);
}

bool SingleInstance::askRunningClientToShow(int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kShowRequest);
    const bool sent = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return sent;
}

bool SingleInstance::listen()
{
    if (m_server)
        return true;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name)) {
        // Nobody answered a moment ago, so the socket is a crashed client's.
        QLocalServer::removeServer(m_name);
        if (!m_server->listen(m_name)) {
            debugLog(lcApp(),
                     QStringLiteral("cannot listen for other starts on ") + m_name
                         + QStringLiteral(": ") + m_server->errorString());
            return false;
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            const auto read = [this, socket] {
                // Only the one request is understood; anything else is ignored.
                if (socket->readAll().startsWith(kShowRequest.trimmed()))
                    emit showRequested();
            };
            connect(socket, &QLocalSocket::readyRead, this, read);
            if (socket->bytesAvailable() > 0)
                read();
        }
    });
    return true;
}

} // namespace kestro
