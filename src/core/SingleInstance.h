#pragma once

#include "platform/OsKind.h"

#include <QObject>
#include <QString>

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

    // The socket's name: a file in the user's runtime folder on Linux and
    // macOS, a per-user pipe name on Windows (pipes have no folders).
    static QString serverName(OsKind os, const QString& runtimeFolder, const QString& userName);
    // The name for this user on this machine.
    static QString defaultServerName();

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
