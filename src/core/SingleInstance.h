#pragma once

#include "platform/OsKind.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace kestro {

// One client per user: two would fight over one core, its ports and the
// system proxy. The first start listens on a local socket; a later start
// asks it to show its window and ends.
//
// The socket speaks lines: "show" asks for the window (what every version
// sends), "request " followed by one line of text asks the running client's
// request handler, whose one-line answer comes back on the same connection.
// A client from before requests ignores them, and the asker then times out
// as it would with no client at all.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(QString serverName, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket's name: a file in the first of `folders` that is the user's
    // alone on Linux and macOS, a per-user pipe name on Windows (pipes have no
    // folders). Empty when no folder qualifies: in a shared folder (where Qt
    // puts a bare name) another account could take the name first, or answer
    // in our place and keep the client from starting.
    static QString serverName(OsKind os, const QString& userName, const QStringList& folders,
                              const std::function<bool(const QString&)>& folderIsPrivate);
    // A folder only this user can enter: owned by them, no access for group
    // or others.
    static bool folderIsPrivate(const QString& path);
    // The name for this user on this machine.
    static QString defaultServerName();

    // Empty when the user has no private folder for it; there is then no
    // guard against a second client.
    const QString& name() const { return m_name; }

    // True when a running client answered and was asked to show its window;
    // this process should then end.
    bool askRunningClientToShow(int timeoutMs = 1000);

    enum class Claim {
        ShownOther, // a client runs and was asked for its window: end
        Listening, // this is the running client now
        Unguarded, // no socket (no private folder, or listening failed): run anyway
    };
    // A start's ask-then-listen, under a lock file beside the socket: two
    // starts that race would both find nobody and the second would remove
    // the first one's socket, leaving two clients. A lock left by a process
    // that died is taken over.
    Claim claim(int timeoutMs = 1000);
    // For tests: runs inside claim() between the ask and the listen.
    void setBeforeListen(std::function<void()> hook) { m_beforeListen = std::move(hook); }
    // Sends one request line to the running client and waits for its answer
    // line: nullopt when no client answers within the limits (connecting,
    // then the answer). Runs an event loop of its own while it waits.
    std::optional<QByteArray> ask(const QByteArray& request, std::chrono::milliseconds connectWait,
                                  std::chrono::milliseconds answerWait);
    // Whether a running client takes connections now.
    bool clientRunning(std::chrono::milliseconds wait) const;

    // Becomes the running client; a socket left by a crashed one is replaced.
    bool listen();

    // What answers the requests of ask() in the running client; requests
    // are ignored while none is set. The answer must be one line.
    using RequestHandler = std::function<QCoro::Task<QByteArray>(QByteArray)>;
    void setRequestHandler(RequestHandler handler) { m_handler = std::move(handler); }
    // From now on every request is answered with `answer` at once and the
    // handler is let go (what it uses may be gone); a request for the
    // window is ignored. For a client that has begun to quit.
    void stopTakingRequests(const QByteArray& answer);

signals:
    // A later start asked for the window.
    void showRequested();

private:
    void readFrom(QLocalSocket* socket);
    QCoro::Task<> answer(QLocalSocket* socket, QByteArray request);

    QString m_name;
    QString lockPath() const;

    QLocalServer* m_server = nullptr;
    RequestHandler m_handler;
    std::optional<QByteArray> m_refusal;
    std::function<void()> m_beforeListen;
};

} // namespace kestro
