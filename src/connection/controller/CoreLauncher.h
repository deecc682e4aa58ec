#pragma once

#include "connection/controller/AsyncSerial.h"
#include "connection/core/CoreCommand.h"
#include "connection/core/CorePidFile.h"
#include "connection/core/CorePorts.h"
#include "platform/OsKind.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

class QProcess;

namespace kestro {

class ProcessProbe;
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
        // Other processes: a core an earlier run left, who holds a port.
        // Without it no leftover core is looked for and port holders stay unnamed.
        std::shared_ptr<ProcessProbe> probe;
        // Where the running core is written down; empty: nowhere.
        QString pidFilePath;
        // The ports that must be free before the core starts.
        QList<quint16> corePorts { kCorePorts.begin(), kCorePorts.end() };
    };

    explicit CoreLauncher(Platform platform, QObject* parent = nullptr);
    ~CoreLauncher() override;

    // Where the system proxy points in proxy mode.
    static QString systemProxyAddress(OsKind os);
    // How long a core may take to honour a termination request before it is
    // killed. Windows can only ask a console program's windows to close,
    // which a core never has, so there it is killed almost at once.
    static std::chrono::milliseconds forcedEndAfter(OsKind os);

    // Ends a core that an earlier run left behind (the process was killed
    // and never stopped it), when the pid file names one that still runs.
    // Queued like start and stop; answers whether there was one.
    QCoro::Task<bool> endLeftoverCore();
    // Switches off a system proxy that a run which ended abnormally left
    // pointing at the core. Skipped while this run's core is running.
    QCoro::Task<bool> resetLeftoverProxy();

    // Switches the system proxy for the stored interface mode, starts the
    // core and feeds it the configuration. Throws when the core cannot start,
    // CorePortBusy (with the proxy untouched) when one of its ports is taken.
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
    void endPreviousCore();
    QCoro::Task<> checkPortsFree();
    QCoro::Task<> recordCore(QPointer<QProcess> process);

    Platform m_platform;
    CorePidFile m_pidFile;
    AsyncSerial m_serial;
    QPointer<QProcess> m_core;
};

} // namespace kestro
