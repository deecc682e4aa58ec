#include "platform/ProcessStart.h"

#include <QCoroSignal>
#include <QPointer>
#include <QProcess>

namespace kestro {

namespace {

// QProcess's state signal is a private one; awaiting it directly hands the
// awaiter a null private-signal argument. A plain signal of our own avoids it.
class StartRelay : public QObject
{
    Q_OBJECT
public:
    explicit StartRelay(QProcess& process)
    {
        connect(&process, &QProcess::stateChanged, this, [this](QProcess::ProcessState state) {
            if (state != QProcess::Starting)
                emit settled();
        });
    }

signals:
    void settled();
};

} // namespace

QCoro::Task<bool> startProcess(QProcess& process)
{
    QPointer<QProcess> guard(&process);
    StartRelay relay(process);
    process.start();
    if (guard && guard->state() == QProcess::Starting)
        co_await qCoro(&relay, &StartRelay::settled);
    co_return guard && guard->state() == QProcess::Running;
}

} // namespace kestro

#include "ProcessStart.moc"
