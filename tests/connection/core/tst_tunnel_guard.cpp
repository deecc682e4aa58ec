#include "connection/core/TunnelGuard.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <QProcess>
#include <QStandardPaths>

#include <sched.h>
#include <unistd.h>

using namespace kestro;

class TestTunnelGuard : public QObject
{
    Q_OBJECT

private slots:
    // Only a marker root could have made counts: anything a user can put
    // there (the folder is root's, but a test or a confused setup may not
    // be) must not make the client claim traffic is blocked, nor run pkexec.
    void markerIsRootsFile_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("stands");
        QTest::newRow("root's file") << "file" << true;
        QTest::newRow("another user's file") << "file owner" << false;
        QTest::newRow("a link to root's file") << "link" << false;
        QTest::newRow("a folder") << "folder" << false;
        QTest::newRow("missing") << "missing" << false;
    }
    void markerIsRootsFile()
    {
        QFETCH(QString, layout);
        QFETCH(bool, stands);
        if (::geteuid() != 0)
            QSKIP("needs root to own and hand over files");
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("guard"));
        QFile made(file);
        QVERIFY(made.open(QIODevice::WriteOnly));
        made.close();
        QString marker = file;
        if (layout == QLatin1String("file owner")) {
            QVERIFY(::chown(QFile::encodeName(file).constData(), 65534, 65534) == 0);
        } else if (layout == QLatin1String("link")) {
            marker = dir.filePath(QStringLiteral("link"));
            QVERIFY(QFile::link(file, marker));
        } else if (layout == QLatin1String("folder")) {
            marker = dir.filePath(QStringLiteral("sub"));
            QVERIFY(QDir().mkdir(marker));
        } else if (layout == QLatin1String("missing")) {
            marker = dir.filePath(QStringLiteral("absent"));
        }
        QCOMPARE(TunnelGuard::markerStands(marker), stands);
    }

    // A root program's executable link is hidden from the user; its name in
    // `comm` is what tells a running tunnel program.
    void runningProgramIsFoundByName_data()
    {
        QTest::addColumn<QStringList>("processes"); // "pid:comm"
        QTest::addColumn<bool>("found");
        const auto list = [](const QString& text) { return text.split(u' ', Qt::SkipEmptyParts); };
        QTest::newRow("running") << list(QStringLiteral("1:systemd 4242:kvt")) << true;
        QTest::newRow("a longer name") << list(QStringLiteral("4242:kvtool 7:kvt-helper")) << false;
        QTest::newRow("not a process folder") << list(QStringLiteral("self:kvt sys:kvt")) << false;
        QTest::newRow("none") << QStringList {} << false;
    }
    void runningProgramIsFoundByName()
    {
        QFETCH(QStringList, processes);
        QFETCH(bool, found);
        QTemporaryDir proc;
        for (const QString& process : processes) {
            const QString pid = process.section(u':', 0, 0);
            QVERIFY(QDir(proc.path()).mkdir(pid));
            QFile comm(proc.filePath(pid + QStringLiteral("/comm")));
            QVERIFY(comm.open(QIODevice::WriteOnly));
            comm.write(process.section(u':', 1).toUtf8() + '\n');
        }
        QCOMPARE(TunnelGuard::programRunsUnder(proc.path()), found);
    }

    // A guard is held only by a tunnel program that runs and whose adapter
    // exists in this network namespace: one of another namespace (a
    // container's, a test's) holds nothing here, and an adapter can outlive
    // its program by a moment. Runs last: it leaves this process in a
    // network namespace of its own.
    void heldOnlyByAProgramWithItsAdapterHere_data()
    {
        QTest::addColumn<bool>("program");
        QTest::addColumn<bool>("adapter");
        QTest::newRow("neither") << false << false;
        QTest::newRow("a program elsewhere") << true << false;
        QTest::newRow("an adapter left a moment") << false << true;
        QTest::newRow("program and adapter") << true << true;
    }
    void heldOnlyByAProgramWithItsAdapterHere()
    {
        QFETCH(bool, program);
        QFETCH(bool, adapter);
        if (::geteuid() != 0)
            QSKIP("needs root for a network namespace and an adapter");
        static const bool ownNamespace = ::unshare(CLONE_NEWNET) == 0;
        QVERIFY(ownNamespace);
        const QString ip = QStandardPaths::findExecutable(QStringLiteral("ip"));
        if (ip.isEmpty())
            QSKIP("no ip");
        QProcess::execute(ip,
                          { QStringLiteral("tuntap"), QStringLiteral("del"),
                            QStringLiteral("kestro0"), QStringLiteral("mode"),
                            QStringLiteral("tun") });
        if (adapter)
            QCOMPARE(QProcess::execute(ip,
                                       { QStringLiteral("tuntap"), QStringLiteral("add"),
                                         QStringLiteral("kestro0"), QStringLiteral("mode"),
                                         QStringLiteral("tun") }),
                     0);
        // A program by that name: a copy of sleep.
        QTemporaryDir dir;
        const QString kvt = dir.filePath(QStringLiteral("kvt"));
        QVERIFY(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), kvt));
        QVERIFY(QFile::setPermissions(kvt, QFile::ReadOwner | QFile::ExeOwner));
        QProcess running;
        if (program) {
            running.start(kvt, { QStringLiteral("30") });
            QVERIFY(running.waitForStarted());
        }
        const TunnelGuard::Platform platform
            = TunnelGuard::linuxPlatform([] { return LinuxTunnelProgram::Choice {}; }, nullptr);
        // Another test's program may run on this machine meanwhile: a row
        // without a program of its own can then only judge the adapter.
        const bool foreign = !program && TunnelGuard::programRunsUnder(QStringLiteral("/proc"));
        QCOMPARE(platform.programRunning(), (program || foreign) && adapter);
        running.kill();
        running.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(TestTunnelGuard)
#include "tst_tunnel_guard.moc"
