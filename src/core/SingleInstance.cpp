#include "core/SingleInstance.h"

#include "shared/DebugLog.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace kestro {

namespace {

const QByteArray kShowRequest("show\n");
const QByteArray kRequestPrefix("request ");
// Requests are a few words; anything longer is not from our command line.
constexpr qsizetype kLineLimit = 64 * 1024;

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

QString SingleInstance::lockPath() const
{
    // Beside the socket, in the user's private folder; a pipe name has no
    // folder, so the client's own data folder holds it there.
    if (QDir::isAbsolutePath(m_name))
        return m_name + QStringLiteral(".lock");
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(folder);
    return QDir(folder).filePath(m_name + QStringLiteral(".lock"));
}

SingleInstance::Claim SingleInstance::claim(int timeoutMs)
{
    if (m_name.isEmpty())
        return listen() ? Claim::Listening : Claim::Unguarded;
    QLockFile lock(lockPath());
    // Held only for one ask and one listen; a start that waits longer than
    // a few of those met a holder that hangs, and goes on without the lock.
    if (!lock.tryLock(5 * timeoutMs))
        debugLog(lcApp(), QStringLiteral("another start holds the single-instance lock; going on"));
    if (askRunningClientToShow(timeoutMs))
        return Claim::ShownOther;
    if (m_beforeListen)
        m_beforeListen();
    return listen() ? Claim::Listening : Claim::Unguarded;
}

void SingleInstance::stopTakingRequests(const QByteArray& answer)
{
    m_refusal = QByteArray(answer).replace('\n', ' ');
    m_handler = {};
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
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
            if (socket->bytesAvailable() > 0)
                readFrom(socket);
        }
    });
    return true;
}

void SingleInstance::readFrom(QLocalSocket* socket)
{
    // One line per connection; what follows it is not read.
    if (socket->property("kestroLineRead").toBool())
        return;
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kLineLimit)
            socket->abort();
        return;
    }
    socket->setProperty("kestroLineRead", true);
    const QByteArray line = socket->readLine(kLineLimit).trimmed();
    if (m_refusal) {
        if (line.startsWith(kRequestPrefix)) {
            socket->write(*m_refusal + '\n');
            socket->flush();
        }
        return;
    }
    if (line == kShowRequest.trimmed()) {
        emit showRequested();
        return;
    }
    if (line.startsWith(kRequestPrefix) && m_handler) {
        answer(socket, line.mid(kRequestPrefix.size()));
        return;
    }
    // Anything else is ignored, as a client from before requests did.
}

QCoro::Task<> SingleInstance::answer(QLocalSocket* socket, QByteArray request)
{
    QPointer<QLocalSocket> guard(socket);
    // A copy: the handler may be replaced while this one runs.
    const RequestHandler handler = m_handler;
    QByteArray reply = co_await handler(std::move(request));
    if (!guard || guard->state() != QLocalSocket::ConnectedState)
        co_return; // the asker gave up
    reply.replace('\n', ' ');
    guard->write(reply + '\n');
    // At once: a quit that follows may end the event loop before it would.
    guard->flush();
}

std::optional<QByteArray> SingleInstance::ask(const QByteArray& request,
                                              std::chrono::milliseconds connectWait,
                                              std::chrono::milliseconds answerWait)
{
    if (m_name.isEmpty())
        return std::nullopt;
    QLocalSocket socket;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    bool gaveUp = false;
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        gaveUp = true;
        loop.quit();
    });
    QObject::connect(&socket, &QLocalSocket::connected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QLocalSocket::errorOccurred, &loop, &QEventLoop::quit);
    socket.connectToServer(m_name);
    if (socket.state() == QLocalSocket::ConnectingState) {
        limit.start(connectWait);
        loop.exec();
    }
    if (socket.state() != QLocalSocket::ConnectedState)
        return std::nullopt;

    socket.write(kRequestPrefix + QByteArray(request).replace('\n', ' ') + '\n');
    QObject::disconnect(&socket, &QLocalSocket::connected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QLocalSocket::readyRead, &loop, [&] {
        if (socket.canReadLine() || socket.bytesAvailable() > kLineLimit)
            loop.quit();
    });
    QObject::connect(&socket, &QLocalSocket::disconnected, &loop, &QEventLoop::quit);
    gaveUp = false;
    limit.start(answerWait);
    if (!socket.canReadLine())
        loop.exec();
    if (gaveUp || !socket.canReadLine())
        return std::nullopt;
    QByteArray line = socket.readLine(kLineLimit).trimmed();
    socket.disconnectFromServer();
    return line;
}

bool SingleInstance::clientRunning(std::chrono::milliseconds wait) const
{
    if (m_name.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_name);
    const bool running = socket.waitForConnected(static_cast<int>(wait.count()));
    socket.abort();
    return running;
}

} // namespace kestro
