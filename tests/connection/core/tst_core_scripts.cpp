/*
 * Runs the shipped Linux cores as real processes and checks what a launcher depends on: their
 * arguments, the configuration on standard input, exit codes, messages and the way they stop. Each
 * test copies a core from the resources into a temporary folder and makes it executable before
 * starting it. Tests that get as far as the tunnel core's root check start it through unshare, in
 * namespaces of its own, and are skipped where that is not possible. The last test puts the same
 * isolated core behind CoreLauncher, with a fake system proxy recording what the launcher does.
 */
#include "connection/controller/CoreLauncher.h"
#include "connection/controller/CoreNotListening.h"
#include "connection/core/CoreFiles.h"
#include "platform/linux/LinuxTunnelCapability.h"
#include "prefs/PrefKeys.h"
#include "support/FakeSystemProxy.h"
#include "support/TestPreferences.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace kestro;
using namespace kestro::test;

namespace {

// The folder of a v2ray to run the proxy core with: on PATH, or the one the
// project's install script unpacks into the checkout.
QString v2rayFolder()
{
    // A v2ray on PATH wins over the unpacked one. The folder is returned, not the program, because
    // the caller puts it at the front of PATH; an empty string means neither was found and makes
    // the caller skip.
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("v2ray"));
    if (!onPath.isEmpty())
        return QFileInfo(onPath).path();
    const QString unpacked = QStringLiteral(KESTRO_SOURCE_DIR "/.deps/v2ray/usr/bin");
    return QFileInfo(unpacked + QStringLiteral("/v2ray")).isExecutable() ? unpacked : QString();
}

// The shipped core as the deployment leaves it: a copy, made executable.
QString deployedCore(const QTemporaryDir& dir, const char* name)
{
    // QFile::copy does not overwrite, so a folder can take each core once. An empty result means
    // the copy failed, and callers must check for it before running anything.
    const QString copy = dir.filePath(QLatin1String(name));
    if (!QFile::copy(CoreFiles::kResourceRoot + QStringLiteral("/linux/") + QLatin1String(name),
                     copy))
        return {};
    // A file copied out of Qt resources comes out read-only, so the execute bit has to be set
    // before the copy can be started.
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return copy;
}

// The stand-in tunnel core deployed where a user other than root may run it.
QString deployedForEveryone(const QTemporaryDir& dir)
{
    // QTemporaryDir creates its folder for the owner alone, which would keep another user from
    // reaching the file inside. Folder and file therefore both get 0755.
    const QString kvt = deployedCore(dir, "kvt");
    const QFileDevice::Permissions everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
        | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    if (kvt.isEmpty() || !QFile::setPermissions(dir.path(), everyone)
        || !QFile::setPermissions(kvt, everyone))
        return {};
    return kvt;
}

// "unshare" arguments that run the rest of the command in a network
// namespace of its own (no adapter ever appears on this machine) with a
// /dev/net/tun every user may open, as desktops have it.
QStringList isolated()
{
    // The last "sh" becomes $0 of the inline script, so whatever the caller appends becomes "$@".
    // The private mount namespace keeps the tmpfs off the machine's own /dev/net. The && chain
    // stops at the first failure, and exec replaces the shell, so the exit code seen outside is
    // the program's own.
    return { QStringLiteral("-n"),
             QStringLiteral("-m"),
             QStringLiteral("--"),
             QStringLiteral("/bin/sh"),
             QStringLiteral("-c"),
             QStringLiteral("mount -t tmpfs tmpfs /dev/net && mknod -m 666 /dev/net/tun c 10 200 "
                            "&& exec \"$@\""),
             QStringLiteral("sh") };
}

bool canIsolate()
{
    if (::geteuid() != 0)
        return false;
    QProcess probe;
    // Runs the whole prefix with a harmless command, so a missing unshare, a refused mount and a
    // refused mknod all come out as false.
    probe.start(QStringLiteral("unshare"), isolated() + QStringList { QStringLiteral("true") });
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit
        && probe.exitCode() == 0;
}

// One attempt, given up after 200 ms. It proves only that something listens there; the connection
// is dropped when the socket goes out of scope.
bool accepts(const QHostAddress& address, quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(address, port);
    return socket.waitForConnected(200);
}

// The -1 stays when a program did not start or did not finish in time. No test expects that code,
// so such a run fails its comparison.
struct Run
{
    int exitCode = -1;
    QString standardError;
};

Run runToEnd(const QString& program, const QStringList& arguments,
             const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // Nothing is written first, so a program that reads its configuration meets the end of input
    // at once instead of waiting for the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(10000))
        return {};
    return { process.exitCode(), QString::fromUtf8(process.readAllStandardError()) };
}

} // namespace

class TestCoreScripts : public QObject
{
    Q_OBJECT
private slots:
    // The contract the launcher relies on: "run", the configuration on
    // standard input ended by end of input, and a SIGTERM that really stops
    // the proxy (the script must hand over to v2ray, not wait on it).
    void proxyCoreServesTheConfiguration()
    {
        const QString folder = v2rayFolder();
        if (folder.isEmpty())
            QSKIP("no v2ray on PATH or in .deps");
        QTemporaryDir dir;
        const QString kvp = deployedCore(dir, "kvp");
        QVERIFY(!kvp.isEmpty());

        // A loopback address of its own keeps clear of a core the developer runs.
        const QHostAddress address(
            QStringLiteral("127.0.0.%1").arg(QRandomGenerator::global()->bounded(2, 250)));
        QTcpServer probe;
        QVERIFY(probe.listen(address, 0));
        const quint16 port = probe.serverPort();
        probe.close();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"),
                           folder + u':' + environment.value(QStringLiteral("PATH")));
        // The script takes its v2ray from this variable when it is set, so an inherited value
        // would override the folder just put on PATH.
        environment.remove(QStringLiteral("KVP_V2RAY"));
        QProcess core;
        core.setProcessEnvironment(environment);
        core.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray output;
        // Output is gathered while the wait below runs the event loop, so a timeout can show what
        // the core printed up to then.
        connect(&core, &QProcess::readyRead, this, [&] { output += core.readAll(); });
        core.start(kvp, { QStringLiteral("run") });
        QVERIFY(core.waitForStarted());
        const QString configuration
            = QStringLiteral(
                  R"({"log":{"loglevel":"warning"},"inbounds":[{"listen":"%1","port":%2,)"
                  R"("protocol":"socks","settings":{"udp":false}}],"outbounds":[{"protocol":"freedom"}]})")
                  .arg(address.toString())
                  .arg(port);
        core.write(configuration.toUtf8() + '\n');
        // The end of input is what tells the core that its configuration is complete. QProcess
        // sends the bytes still waiting before it closes the channel.
        core.closeWriteChannel();

        QTRY_VERIFY2_WITH_TIMEOUT(accepts(address, port), output.constData(), 10000);
        core.terminate();
        QVERIFY(core.waitForFinished(5000));
        // The script alone could have ended and left v2ray behind as an orphan, still listening.
        // The refused connection rules that out.
        QVERIFY(!accepts(address, port));
        output += core.readAll();
        QVERIFY2(output.contains("V2Ray"), output.constData());
    }

    // The rows with wrong arguments expect 64 even on a machine without v2ray, so the arguments
    // have to be judged before v2ray is looked for.
    void proxyCoreErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("v2ray");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("no arguments")
            << QStringList() << QString() << 64 << QStringLiteral("usage");
        QTest::newRow("other argument") << QStringList { QStringLiteral("version") } << QString()
                                        << 64 << QStringLiteral("usage");
        QTest::newRow("extra argument")
            << QStringList { QStringLiteral("run"), QStringLiteral("-c") } << QString() << 64
            << QStringLiteral("usage");
        // Expects 127 even where PATH has a v2ray: a path set in the variable is final, and the
        // script must not fall back to another program.
        QTest::newRow("no v2ray") << QStringList { QStringLiteral("run") }
                                  << QStringLiteral("/nonexistent/v2ray") << 127
                                  << QStringLiteral("no v2ray program found");
        // A folder usually has its execute bit set, so a test of that bit alone would accept /tmp.
        // The script has to insist on a file.
        QTest::newRow("v2ray names a folder")
            << QStringList { QStringLiteral("run") } << QStringLiteral("/tmp") << 127
            << QStringLiteral("no v2ray program found");
    }
    void proxyCoreErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, v2ray);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString kvp = deployedCore(dir, "kvp");
        QVERIFY(!kvp.isEmpty());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KVP_V2RAY"), v2ray);

        const Run run = runToEnd(kvp, arguments, environment);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.standardError.contains(message), qPrintable(run.standardError));
    }

    // A bare "run" is enough for the proxy core but not for the tunnel core, which is started with
    // "-D", a folder, "run", "-c" and "stdin". The refusal uses the same exit code, 64, as the
    // proxy script.
    void tunnelCoreWantsItsArguments()
    {
        QTemporaryDir dir;
        const QString kvt = deployedCore(dir, "kvt");
        QVERIFY(!kvt.isEmpty());
        const Run run
            = runToEnd(kvt, { QStringLiteral("run") }, QProcessEnvironment::systemEnvironment());
        QCOMPARE(run.exitCode, 64);
        QVERIFY2(run.standardError.contains(QLatin1String("usage")), qPrintable(run.standardError));
    }

    // The embedded tunnel program runs only as root (a file capability is
    // not enough), and as root it reads the configuration before anything
    // else: the empty input here is refused.
    void tunnelCoreNeedsRootAndAConfiguration_data()
    {
        QTest::addColumn<bool>("asUser"); // as nobody instead of root
        QTest::addColumn<bool>("capability"); // the file holds what the grant sets
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        const QString needsRoot = QStringLiteral("kvt: needs root (run through pkexec)");
        QTest::newRow("root") << false << false << 65 << QStringLiteral("configuration refused");
        QTest::newRow("user with the capability") << true << true << 77 << needsRoot;
        QTest::newRow("user without it") << true << false << 77 << needsRoot;
    }
    void tunnelCoreNeedsRootAndAConfiguration()
    {
        QFETCH(bool, asUser);
        QFETCH(bool, capability);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        if (!canIsolate())
            QSKIP("needs root and private network and mount namespaces");
        QTemporaryDir dir;
        const QString kvt = deployedForEveryone(dir);
        QVERIFY(!kvt.isEmpty());
        if (capability) {
            // The capability is stored on the file itself, so it goes on this row's copy; the
            // other rows deploy fresh copies that do not have it.
            const Run set = runToEnd(LinuxTunnelCapability::toolPath(QStringLiteral("setcap")),
                                     { LinuxTunnelCapability::kCapabilities, kvt },
                                     QProcessEnvironment::systemEnvironment());
            QCOMPARE(set.exitCode, 0);
        }
        const CoreCommand command
            = CoreFiles::launchCommand(OsKind::Linux, true, dir.path(), QString(), false);
        QCOMPARE(command.program, kvt);

        QStringList arguments = isolated();
        // The switch to user 65534 comes after the isolating prefix, because the mount and the
        // mknod still need root. Only the tunnel core runs as that user, and --clear-groups takes
        // root's supplementary groups away from it.
        if (asUser)
            arguments << QStringLiteral("setpriv") << QStringLiteral("--reuid=65534")
                      << QStringLiteral("--regid=65534") << QStringLiteral("--clear-groups");
        arguments << command.program << command.arguments;
        const Run run = runToEnd(QStringLiteral("unshare"), arguments,
                                 QProcessEnvironment::systemEnvironment());
        QVERIFY2(run.exitCode == exitCode, qPrintable(run.standardError));
        QVERIFY2(run.standardError.contains(message), qPrintable(run.standardError));
    }

    // A tunnel core counts as running once it is alive after a moment: one
    // that refused its configuration must have ended by then, so the client
    // never says "Connected" with nothing to carry the traffic.
    void clientNeverConnectsThroughARefusingTunnelCore()
    {
        if (!canIsolate())
            QSKIP("needs root and private network and mount namespaces");
        QTemporaryDir dir;
        const QString kvt = deployedForEveryone(dir);
        QVERIFY(!kvt.isEmpty());
        TestPreferences prefs;
        QCoro::waitFor(prefs.store().setInt(PrefKeys::pref_setting_interface_mode, 0));
        // The launcher gets only a pointer to this recorder, and the command callback below holds
        // dir by reference. Both are declared before the launcher so that they outlive it.
        FakeSystemProxy proxy;
        CoreLauncher::Platform platform;
        platform.os = OsKind::Linux;
        platform.systemProxy = &proxy;
        platform.corePorts = {};
        // Wraps the real launch command so that the launcher starts it inside the private
        // namespaces. Its own process is then unshare, which turns into the core through a chain
        // of execs, so the core's early end is what the launcher sees.
        platform.coreCommand = [&dir](bool tunnelMode) {
            const CoreCommand core
                = CoreFiles::launchCommand(OsKind::Linux, tunnelMode, dir.path(), QString(), false);
            return CoreCommand { QStringLiteral("unshare"),
                                 isolated() + QStringList { core.program } + core.arguments };
        };
        CoreLauncher launcher(std::move(platform), prefs.source());

        // The launcher is passed as a parameter instead of being captured: captures live in the
        // lambda object, not in the coroutine, and would dangle if the coroutine outlived it.
        const QString failure = QCoro::waitFor([](CoreLauncher& l) -> QCoro::Task<QString> {
            try {
                co_await l.startProxy(QStringLiteral("{}"));
            } catch (const CoreNotListening& error) {
                co_return QString::fromUtf8(error.what());
            }
            // An empty text means the start succeeded, which fails the check for "ended" below. An
            // exception of another type is not caught here and reaches the test through waitFor.
            co_return QString();
        }(launcher));
        QVERIFY2(failure.contains(QLatin1String("ended")), qPrintable(failure));
        QVERIFY(!launcher.isCoreRunning());
        // The fake records each change of the system proxy. An "on" would mean traffic was sent
        // towards a core that had already ended.
        QVERIFY(!proxy.calls.contains(QStringLiteral("on")));
    }
};

QTEST_GUILESS_MAIN(TestCoreScripts)
#include "tst_core_scripts.moc"
