#include "platform/ProcessStart.h"

#include <QCoroSignal>
#include <QPointer>
#include <QProcess>

namespace kestro {

QCoro::Task<bool> startProcess(QProcess& process)
{
    QPointer<QProcess> guard(&process);
    process.start();
    while (guard && guard->state() == QProcess::Starting)
        co_await qCoro(guard.data(), &QProcess::stateChanged);
    co_return guard && guard->state() == QProcess::Running;
}

} // namespace kestro
