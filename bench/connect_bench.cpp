// The client's own share of connecting: from startVPN to "connected" with a
// service that answers at once and a system proxy that costs nothing, minus
// the measured cost of starting the stand-in core process. Prints the median
// over several rounds and the peak memory; run through bench/run.sh.
//
// Then the same with the development core (assets/core/linux/kvp, v2ray) and
// the real process probe: startVPN to "connected" (which now waits until the
// core listens) and to the first byte fetched through its HTTP port, next to
// the core's own start-to-listen time, the limit, taken by starting the core
// alone and trying its ports every 2 ms. Needs v2ray on PATH and the ports
// 10808/10809 free (bench/run.sh gives it a network namespace of its own).
#include "connection/controller/ConnectionController.h"
#include "connection/controller/CoreLauncher.h"
#include "platform/ProcessCommandRunner.h"
#include "platform/ProcessStart.h"
#include "platform/linux/LinuxProcessProbe.h"
#include "shared/CorePorts.h"
#include "support/FakeLineService.h"
#include "support/FakeSystemProxy.h"
#include "support/TestPreferences.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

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

// The core's configuration: SOCKS and HTTP on loopback, straight out.
const QString kCoreConfig = QStringLiteral(
    R"({"inbounds":[{"listen":"127.0.0.1","port":10808,"protocol":"socks","settings":{}},)"
    R"({"listen":"127.0.0.1","port":10809,"protocol":"http","settings":{}}],)"
    R"("outbounds":[{"protocol":"freedom","settings":{}}]})");

CoreCommand developmentCore()
{
    return CoreCommand { QStringLiteral(KESTRO_SOURCE_DIR "/assets/core/linux/kvp"),
                         { QStringLiteral("run") } };
}

bool portAnswers(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(50);
}

bool portsFree()
{
    for (const quint16 port : kCorePorts) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, port))
            return false;
    }
    return true;
}

// Start to both ports answering, for the core alone.
double coreStartToListenMs()
{
    const CoreCommand command = developmentCore();
    QProcess core;
    QElapsedTimer timer;
    timer.start();
    core.start(command.program, command.arguments);
    // Blocking calls: this loop runs no events that would feed the core.
    core.waitForStarted();
    core.write(kCoreConfig.toUtf8() + '\n');
    core.waitForBytesWritten(1000);
    core.closeWriteChannel();
    double ms = -1;
    while (timer.elapsed() < 5000 && core.state() != QProcess::NotRunning) {
        if (portAnswers(kCoreSocksPort) && portAnswers(kCoreHttpPort)) {
            ms = timer.nsecsElapsed() / 1e6;
            break;
        }
        QThread::msleep(2);
    }
    core.terminate();
    core.waitForFinished(3000);
    return ms;
}

// Time until the first byte of an answer fetched through the core's HTTP
// port arrives, or -1.
double firstByteThroughCoreMs(quint16 targetPort, const QElapsedTimer& since)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, kCoreHttpPort);
    if (!socket.waitForConnected(3000))
        return -1;
    socket.write(QStringLiteral("GET http://127.0.0.1:%1/ HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Connection: close\r\n\r\n")
                     .arg(targetPort)
                     .toLatin1());
    return socket.waitForReadyRead(3000) ? since.nsecsElapsed() / 1e6 : -1;
}

void realCoreRounds(TestPreferences& prefs)
{
    if (QStandardPaths::findExecutable(QStringLiteral("v2ray")).isEmpty() || !portsFree()) {
        std::printf("real_core skipped: no v2ray on PATH, or 10808/10809 taken\n");
        return;
    }
    // What the proxy fetches: one short answer to any request.
    QTcpServer target;
    target.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&target, &QTcpServer::newConnection, &target, [&target] {
        QTcpSocket* peer = target.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer] {
            peer->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
            peer->disconnectFromHost();
        });
        QObject::connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
    });

    FakeSystemProxy proxy;
    FakeLineService service;
    ProcessCommandRunner runner;
    CoreLauncher::Platform platform;
    platform.os = OsKind::Linux;
    platform.coreCommand = [](bool) { return developmentCore(); };
    platform.systemProxy = &proxy;
    platform.probe = std::make_shared<LinuxProcessProbe>(runner);
    CoreLauncher launcher(std::move(platform));
    ConnectionController controller(
        launcher, service, prefs.source(),
        { [] { return std::optional<QString>(QStringLiteral("line-1")); },
          [] { return QStringLiteral("auto"); } },
        nullptr);

    const int rounds = 11;
    std::vector<double> connected, firstByte, listen;
    for (int i = 0; i < rounds; ++i) {
        service.answer(i, FakeLineService::connected(kCoreConfig));
        QElapsedTimer timer;
        timer.start();
        QCoro::waitFor(controller.startVPN());
        while (controller.state() == ConnectionState::Connecting)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (controller.state() != ConnectionState::Connected) {
            std::printf("real_core round %d did not connect\n", i);
            return;
        }
        connected.push_back(timer.nsecsElapsed() / 1e6);
        // The target answers from this thread's event loop: fetch from another.
        double byte = -1;
        QThread* fetch
            = QThread::create([&] { byte = firstByteThroughCoreMs(target.serverPort(), timer); });
        fetch->start();
        while (!fetch->isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        delete fetch;
        firstByte.push_back(byte);
        QCoro::waitFor(controller.stopVPN());
        while (launcher.isCoreRunning() || !portsFree())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        listen.push_back(coreStartToListenMs());
    }
    // What one look of the probe costs: the granularity of the wait. This
    // process stands in for the core (its descriptors are read).
    std::vector<double> look;
    const QList<quint16> ports { kCorePorts.begin(), kCorePorts.end() };
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        QCoro::waitFor(
            LinuxProcessProbe(runner).listeningSockets(ports, QCoreApplication::applicationPid()));
        look.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("real_core_probe_look_ms %.1f\n", median(look));
    const double limit = median(listen);
    std::printf("real_core_connect_to_connected_ms %.1f\nreal_core_connect_to_first_byte_ms %.1f\n"
                "real_core_start_to_listen_ms %.1f\nreal_core_ratio_connected_to_listen %.2f\n",
                median(connected), median(firstByte), limit, median(connected) / limit);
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
        launcher, service, prefs.source(),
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
    realCoreRounds(prefs);
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const double total = median(connect);
    const double core = median(spawn);
    std::printf("startVPN_to_connected_ms %.2f\ncore_start_ms %.2f\nclient_own_ms %.2f\n"
                "peak_rss_mb %.1f\n",
                total, core, total - core, usage.ru_maxrss / 1024.0);
    return 0;
}
