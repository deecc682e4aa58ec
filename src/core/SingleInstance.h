#pragma once

#include "platform/OsKind.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QLocalServer;

namespace kestro {

// One client per user: two would fight over one core, its ports and the
// system proxy. The first start listens on a local socket; a later start
// asks it to show its window and ends.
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
    // Becomes the running client; a socket left by a crashed one is replaced.
    bool listen();

signals:
    // A later start asked for the window.
    void showRequested();

private:
    QString m_name;
    QLocalServer* m_server = nullptr;
};

} // namespace kestro
