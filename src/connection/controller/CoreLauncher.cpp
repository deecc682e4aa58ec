#include "connection/controller/CoreLauncher.h"

#include "connection/proxy/SystemProxy.h"
#include "platform/ProcessStart.h"
#include "prefs/InterfaceMode.h"
#include "prefs/PreferencesStore.h"
#include "prefs/Settings.h"
#include "util/DebugLog.h"

#include <QCoroProcess>
#include <QProcess>
#include <QStringDecoder>

#include <memory>
#include <stdexcept>

namespace kestro {

namespace {

// Forwards one output channel of the core to the debug log, decoding UTF-8
// across read boundaries so a character split between reads stays whole.
void forwardChannel(QProcess* process, QProcess::ProcessChannel channel)
{
    auto decoder = std::make_shared<QStringDecoder>(QStringDecoder::Utf8);
    const auto forward = [process, channel, decoder] {
        process->setReadChannel(channel);
        const QByteArray bytes = process->readAll();
        const QString text = decoder->decode(bytes);
        if (!text.isEmpty())
            debugLog(lcConnection(), text.endsWith(u'\n') ? text.chopped(1) : text);
    };
    if (channel == QProcess::StandardError)
        QObject::connect(process, &QProcess::readyReadStandardError, process, forward);
    else
        QObject::connect(process, &QProcess::readyReadStandardOutput, process, forward);
}

} // namespace

CoreLauncher::CoreLauncher(Platform platform, QObject* parent)
    : QObject(parent)
    , m_platform(std::move(platform))
{
}

CoreLauncher::~CoreLauncher()
{
    // The launcher lives as long as the process: a core left running now
    // would keep serving a proxy nobody will switch off.
    if (m_core)
        m_core->disconnect(this);
    endCoreNow(std::chrono::milliseconds(1000));
}

void CoreLauncher::endCoreNow(std::chrono::milliseconds grace)
{
    if (!isCoreRunning())
        return;
    QProcess* core = m_core.data();
    terminateCore();
    if (!core->waitForFinished(static_cast<int>(grace.count()))) {
        debugLog(lcConnection(),
                 QStringLiteral("core ignored the termination request; killing it"));
        core->kill();
        core->waitForFinished(1000);
    }
}

QString CoreLauncher::systemProxyAddress(OsKind os)
{
    return os == OsKind::MacOS ? QStringLiteral("http://127.0.0.1:10808")
                               : QStringLiteral("http://127.0.0.1:10809");
}

SystemProxy& CoreLauncher::proxy() const
{
    return m_platform.systemProxy ? *m_platform.systemProxy : SystemProxy::current();
}

bool CoreLauncher::isCoreRunning() const
{
    return m_core && m_core->state() != QProcess::NotRunning;
}

qint64 CoreLauncher::corePid() const
{
    return m_core ? m_core->processId() : 0;
}

QCoro::Task<bool> CoreLauncher::startProxy(QString configuration)
{
    const AsyncSerial::Turn turn = co_await m_serial.acquire();

    SystemProxy& systemProxy = proxy();
    if (co_await systemProxy.isEnabled())
        co_await systemProxy.setEnabled(false);

    PreferencesStore* prefs = co_await PreferencesStore::open();
    const bool tunnelMode = interfaceModeFrom(prefs->getInt(Settings::interfaceMode.key))
        == InterfaceMode::AdapterTunnel;
    if (!tunnelMode) {
        co_await systemProxy.setServer(systemProxyAddress(m_platform.os));
        co_await systemProxy.setEnabled(true);
    }

    // Two cores on the same ports would split the traffic between them: make
    // sure an earlier one has really gone before the next one binds.
    if (isCoreRunning()) {
        // A blocking wait, but short and rare: the previous core was asked to
        // stop a moment ago. Awaiting its end asynchronously could miss the
        // signal of a process that ends while the wait is being set up.
        QProcess* previous = m_core.data();
        terminateCore();
        if (!previous->waitForFinished(3000)) {
            previous->kill();
            previous->waitForFinished(1000);
        }
    }

    const CoreCommand command = m_platform.coreCommand(tunnelMode);
    auto* process = new QProcess(this);
    process->setProgram(command.program);
    process->setArguments(command.arguments);
    adopt(process);
    QPointer<QProcess> guard(process);
    if (!co_await startProcess(*process)) {
        // A process that never started sends no "finished": it is released
        // here, after its error has been read.
        const QString reason = guard ? guard->errorString() : QStringLiteral("gone");
        if (guard)
            guard->deleteLater();
        throw std::runtime_error(
            QStringLiteral("core %1 did not start: %2").arg(command.program, reason).toStdString());
    }

    QByteArray input = configuration.toUtf8();
    input.append('\n');
    process->write(input);
    process->closeWriteChannel();
    co_return true;
}

void CoreLauncher::adopt(QProcess* process)
{
    if (m_core && m_core != process) {
        // Replaced handles are cleaned up once they have ended.
        m_core->disconnect(this);
    }
    m_core = process;
    forwardChannel(process, QProcess::StandardError);
    forwardChannel(process, QProcess::StandardOutput);
    connect(process, &QProcess::finished, this, [this, process](int exitCode) {
        const bool expected = process->property("kestroStopRequested").toBool();
        process->deleteLater();
        if (process != m_core)
            return;
        debugLog(lcConnection(), QStringLiteral("core exited with status %1").arg(exitCode));
        if (!expected)
            emit coreExitedUnexpectedly(exitCode);
    });
}

void CoreLauncher::terminateCore()
{
    if (!m_core)
        return;
    m_core->setProperty("kestroStopRequested", true);
    if (m_core->state() != QProcess::NotRunning)
        m_core->terminate();
}

QCoro::Task<bool> CoreLauncher::stopProxy()
{
    const AsyncSerial::Turn turn = co_await m_serial.acquire();
    terminateCore();
    co_return co_await proxy().setEnabled(false);
}

} // namespace kestro
