#include "connection/controller/CoreLauncher.h"
#include "connection/controller/CorePortBusy.h"
#include "platform/ProcessCommandRunner.h"
#include "platform/linux/LinuxProcessProbe.h"
#include "support/FakeSystemProxy.h"
#include "support/TestPreferences.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace kestro;
using namespace kestro::test;

namespace {

// Running, not a zombie waiting for a parent that never reaps it.
bool alive(qint64 pid)
{
    ProcessCommandRunner runner;
    return !QCoro::waitFor(LinuxProcessProbe(runner).startMark(pid)).isEmpty();
}

// Timers started with QTimer::singleShot live under the event dispatcher
// until they fire, whether or not what they were for still exists: each one
// left is a wake-up of an otherwise idle client.
int pendingSingleShotTimers()
{
    int count = 0;
    for (const QObject* child : QAbstractEventDispatcher::instance()->children())
        count += qstrcmp(child->metaObject()->className(), "QSingleShotTimer") == 0;
    return count;
}

// A launcher over the fake proxy, this machine's process probe and a pid file
// in a folder of its own. The "core" is a shell that swallows its input and
// runs until it is ended; `ignoreTerm` makes it deaf to SIGTERM.
struct LauncherRig
{
    explicit LauncherRig(QList<quint16> ports = {}, bool ignoreTerm = false)
        : launcher(platform(std::move(ports), ignoreTerm))
    {
    }

    CoreLauncher::Platform platform(QList<quint16> ports, bool ignoreTerm)
    {
        CoreLauncher::Platform p;
        p.os = OsKind::Linux;
        const QString script = ignoreTerm
            ? QStringLiteral("trap '' TERM; cat >/dev/null; exec sleep 30")
            : QStringLiteral("cat >/dev/null; exec sleep 30");
        p.coreCommand = [script](bool) {
            return CoreCommand { QStringLiteral("/bin/sh"), { QStringLiteral("-c"), script } };
        };
        p.systemProxy = &proxy;
        p.probe = std::make_shared<LinuxProcessProbe>(runner);
        p.pidFilePath = dir.filePath(QStringLiteral("kestro-core.pid"));
        p.corePorts = std::move(ports);
        return p;
    }

    qint64 startLooseProcess()
    {
        qint64 pid = 0;
        QProcess::startDetached(QStringLiteral("sleep"), { QStringLiteral("30") }, QString(), &pid);
        return pid;
    }

    TestPreferences prefs;
    QTemporaryDir dir;
    FakeSystemProxy proxy;
    ProcessCommandRunner runner;
    CoreLauncher launcher;
};

} // namespace

class TestCoreLauncher : public QObject
{
    Q_OBJECT
private slots:
    // A core a killed run left behind is ended at the next start, but only
    // when the process under that pid is still the one that was recorded.
    void leftoverCoreIsEndedOnlyWhenStillOurs_data()
    {
        QTest::addColumn<bool>("sameProcess");
        QTest::newRow("the recorded core") << true;
        QTest::newRow("pid now used by another program") << false;
    }
    void leftoverCoreIsEndedOnlyWhenStillOurs()
    {
        QFETCH(bool, sameProcess);
        LauncherRig rig;
        const qint64 pid = rig.startLooseProcess();
        QTRY_VERIFY(alive(pid));
        LinuxProcessProbe probe(rig.runner);
        const QString mark
            = sameProcess ? QCoro::waitFor(probe.startMark(pid)) : QStringLiteral("1");
        const CorePidFile file(rig.dir.filePath(QStringLiteral("kestro-core.pid")));
        QVERIFY(file.write(CoreRecord { pid, mark, QStringLiteral("/bin/sleep") }));

        QCOMPARE(QCoro::waitFor(rig.launcher.endLeftoverCore()), sameProcess);
        QTRY_COMPARE(alive(pid), !sameProcess);
        QVERIFY(!QFile::exists(file.path()));
        if (!sameProcess)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        // Nothing recorded: nothing to do.
        QVERIFY(!QCoro::waitFor(rig.launcher.endLeftoverCore()));
    }

    // While it runs, the core is written down; once stopped, the record goes.
    void runningCoreIsRecordedUntilItEnds()
    {
        LauncherRig rig;
        QVERIFY(QCoro::waitFor(rig.launcher.startProxy(QStringLiteral("{}"))));
        const auto record = CorePidFile(rig.dir.filePath(QStringLiteral("kestro-core.pid"))).read();
        QVERIFY(record);
        QCOMPARE(record->pid, rig.launcher.corePid());
        QCOMPARE(record->program, QStringLiteral("/bin/sh"));

        const int timersBefore = pendingSingleShotTimers();
        QCoro::waitFor(rig.launcher.stopProxy());
        QTRY_VERIFY(!rig.launcher.isCoreRunning());
        QTRY_VERIFY(!QFile::exists(rig.dir.filePath(QStringLiteral("kestro-core.pid"))));
        // The wait for an obedient core to go ends with it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(pendingSingleShotTimers(), timersBefore);
    }

    // A busy port: no core, the proxy untouched, and the holder named.
    void takenPortRefusesBeforeAnythingChanges()
    {
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        LauncherRig rig({ holder.serverPort() });
        rig.proxy.enabled = true;
        rig.proxy.server = QStringLiteral("http://10.0.0.1:3128");

        std::optional<CorePortBusy> refusal;
        QCoro::waitFor([&]() -> QCoro::Task<> {
            try {
                co_await rig.launcher.startProxy(QStringLiteral("{}"));
            } catch (const CorePortBusy& busy) {
                refusal = busy;
            }
        }());
        QVERIFY(refusal);
        QCOMPARE(refusal->port(), holder.serverPort());
        if (refusal->listener().pid != 0) // ss may not be able to say
            QCOMPARE(refusal->listener().pid, QCoreApplication::applicationPid());
        QVERIFY(rig.proxy.calls.isEmpty());
        QVERIFY(!rig.launcher.isCoreRunning());

        // Freed, the same start goes ahead.
        holder.close();
        QVERIFY(QCoro::waitFor(rig.launcher.startProxy(QStringLiteral("{}"))));
        QVERIFY(rig.launcher.isCoreRunning());
    }

    // The start-up reset switches off only a proxy pointing at the core, and
    // never while this run's core serves it.
    void leftoverProxyResetSparesTheUsersProxy_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("coreRunning");
        QTest::addColumn<bool>("stillOn");
        QTest::newRow("left at the core's http port") << "http://127.0.0.1:10809" << false << false;
        QTest::newRow("left at the core's socks port") << "127.0.0.1:10808" << false << false;
        QTest::newRow("the user's own proxy") << "http://192.168.1.5:3128" << false << true;
        QTest::newRow("ours, but our core is serving it")
            << "http://127.0.0.1:10809" << true << true;
    }
    void leftoverProxyResetSparesTheUsersProxy()
    {
        QFETCH(QString, server);
        QFETCH(bool, coreRunning);
        QFETCH(bool, stillOn);
        LauncherRig rig;
        if (coreRunning)
            QVERIFY(QCoro::waitFor(rig.launcher.startProxy(QStringLiteral("{}"))));
        rig.proxy.enabled = true;
        rig.proxy.server = server;
        QCoro::waitFor(rig.launcher.resetLeftoverProxy());
        QCOMPARE(rig.proxy.enabled, stillOn);
    }

    // stopProxy does not wait for the core, yet a core deaf to SIGTERM does
    // not outlive it for long.
    void coreIgnoringTerminationIsKilled()
    {
        LauncherRig rig({}, true);
        QVERIFY(QCoro::waitFor(rig.launcher.startProxy(QStringLiteral("{}"))));
        const qint64 pid = rig.launcher.corePid();
        QTest::qWait(200); // let the shell set its trap
        QVERIFY(QCoro::waitFor(rig.launcher.stopProxy()));
        QVERIFY(alive(pid));
        QTRY_VERIFY_WITH_TIMEOUT(!alive(pid), 6000);
    }

    void forcedEndComesSoonerOnWindows()
    {
        QVERIFY(CoreLauncher::forcedEndAfter(OsKind::Windows) < std::chrono::seconds(1));
        QCOMPARE(CoreLauncher::forcedEndAfter(OsKind::Linux), std::chrono::milliseconds(3000));
        QCOMPARE(CoreLauncher::forcedEndAfter(OsKind::MacOS), std::chrono::milliseconds(3000));
    }
};

QTEST_GUILESS_MAIN(TestCoreLauncher)
#include "tst_core_launcher.moc"
