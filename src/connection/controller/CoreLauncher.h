#pragma once

#include "connection/controller/AsyncSerial.h"
#include "connection/core/CoreCommand.h"
#include "platform/OsKind.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <functional>

class QProcess;

namespace kestro {

class SystemProxy;

// Starts and stops the proxy core child process and flips the system proxy
// around it. Start and stop never overlap: each waits for the one before.
class CoreLauncher : public QObject
{
    Q_OBJECT
public:
    struct Platform
    {
        OsKind os = buildOs();
        // The command for proxy mode (false) or tunnel mode (true).
        std::function<CoreCommand(bool tunnelMode)> coreCommand;
        // The proxy instance to use; SystemProxy::current() when null.
        SystemProxy* systemProxy = nullptr;
    };

    explicit CoreLauncher(Platform platform, QObject* parent = nullptr);
    ~CoreLauncher() override;

    // Where the system proxy points in proxy mode.
    static QString systemProxyAddress(OsKind os);

    // Switches the system proxy for the stored interface mode, starts the
    // core and feeds it the configuration. Throws when the core cannot start.
    QCoro::Task<bool> startProxy(QString configuration);
    // Asks the core to end (without waiting for it) and switches the system
    // proxy off; answers whether that switch succeeded.
    QCoro::Task<bool> stopProxy();

    // Ends the core and waits for it, killing it after `grace`; blocking, for
    // the end of the process when no event loop runs any more.
    void endCoreNow(std::chrono::milliseconds grace);

    bool isCoreRunning() const;
    qint64 corePid() const;

signals:
    // The core ended although nobody asked it to.
    void coreExitedUnexpectedly(int exitCode);

private:
    SystemProxy& proxy() const;
    void adopt(QProcess* process);
    void terminateCore();

    Platform m_platform;
    AsyncSerial m_serial;
    QPointer<QProcess> m_core;
};

} // namespace kestro
