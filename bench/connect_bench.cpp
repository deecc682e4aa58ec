// The client's own share of connecting: from startVPN to "connected" with a
// service that answers at once and a system proxy that costs nothing, minus
// the measured cost of starting the stand-in core process. Prints the median
// over several rounds and the peak memory; run through bench/run.sh.
#include "connection/controller/ConnectionController.h"
#include "connection/controller/CoreLauncher.h"
#include "platform/ProcessStart.h"
#include "support/FakeLineService.h"
#include "support/FakeSystemProxy.h"
#include "support/TestPreferences.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QProcess>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kestro;
using namespace kestro::test;

namespace {

const CoreCommand kCore { QStringLiteral("/bin/sleep"), { QStringLiteral("30") } };

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QCoro::Task<double> processStartMs()
{
    QProcess process;
    process.setProgram(kCore.program);
    process.setArguments(kCore.arguments);
    QElapsedTimer timer;
    timer.start();
    co_await startProcess(process);
    const double ms = timer.nsecsElapsed() / 1e6;
    process.kill();
    process.waitForFinished();
    co_return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TestPreferences prefs;
    FakeSystemProxy proxy;
    FakeLineService service;
    // The bench core binds nothing: no port check.
    CoreLauncher launcher(
        { OsKind::Linux, [](bool) { return kCore; }, &proxy, nullptr, QString(), {} });
    ConnectionController controller(
        launcher, service,
        { [] { return std::optional<QString>(QStringLiteral("line-1")); },
          [] { return QStringLiteral("auto"); } },
        nullptr);

    const int rounds = 21;
    std::vector<double> connect;
    std::vector<double> spawn;
    for (int i = 0; i < rounds; ++i) {
        service.answer(i, FakeLineService::connected(QStringLiteral("{}")));
        QElapsedTimer timer;
        timer.start();
        QCoro::waitFor(controller.startVPN());
        while (controller.state() != ConnectionState::Connected)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        connect.push_back(timer.nsecsElapsed() / 1e6);
        QCoro::waitFor(controller.stopVPN());
        // Let the stopped core go before the next round, so each round
        // measures a connect from a clean state.
        while (launcher.isCoreRunning())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        spawn.push_back(QCoro::waitFor(processStartMs()));
    }
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const double total = median(connect);
    const double core = median(spawn);
    std::printf("startVPN_to_connected_ms %.2f\ncore_start_ms %.2f\nclient_own_ms %.2f\n"
                "peak_rss_mb %.1f\n",
                total, core, total - core, usage.ru_maxrss / 1024.0);
    return 0;
}
