#include "core/SingleInstance.h"

#include "shared/DebugLog.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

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

QString SingleInstance::serverName(OsKind os, const QString& userName, const QStringList& folders,
                                   const std::function<bool(const QString&)>& folderIsPrivate)
{
    if (os == OsKind::Windows) {
        // A pipe name is machine-wide: the user's name keeps accounts apart.
        QString user = userName;
        user.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
        return QStringLiteral("kestro-") + (user.isEmpty() ? QStringLiteral("user") : user);
    }
    for (const QString& folder : folders) {
        if (!folder.isEmpty() && QDir::isAbsolutePath(folder) && folderIsPrivate(folder))
            return QDir(folder).filePath(QStringLiteral("kestro.instance"));
    }
    return {};
}

bool SingleInstance::folderIsPrivate(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isDir() || info.isSymLink())
        return false;
#ifdef Q_OS_UNIX
    if (info.ownerId() != ::getuid())
        return false;
#endif
    const QFile::Permissions shared = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    return !(info.permissions() & shared);
}

QString SingleInstance::defaultServerName()
{
    QString user = qEnvironmentVariable("USERNAME");
    if (user.isEmpty())
        user = qEnvironmentVariable("USER");
    // Qt's runtime folder is checked for its owner and mode already; the
    // client's own data folder, made private here, stands in when the
    // system gives none.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QString fallback = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
        + QStringLiteral("/instance");
    // Made only when needed: a usual start touches no folder of its own here.
    const bool runtimeUsable = !runtime.isEmpty() && folderIsPrivate(runtime);
    if (buildOs() != OsKind::Windows && !runtimeUsable && !QFileInfo::exists(fallback)) {
        QDir().mkpath(QFileInfo(fallback).absolutePath());
        QDir().mkdir(fallback, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QStringList folders { runtime, fallback };
    return serverName(buildOs(), user, folders, &SingleInstance::folderIsPrivate);
}

bool SingleInstance::askRunningClientToShow(int timeoutMs)
{
    if (m_name.isEmpty())
        return false;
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
    if (m_name.isEmpty()) {
        debugLog(lcApp(),
                 QStringLiteral("no private folder for the single-instance socket; a second "
                                "start will not find this client"));
        return false;
    }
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
