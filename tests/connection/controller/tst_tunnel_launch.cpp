#include "connection/controller/CoreLauncher.h"
#include "connection/controller/CoreNotListening.h"
#include "connection/controller/TunnelRefused.h"
#include "support/FakeSystemProxy.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace kestro;
using namespace kestro::test;

namespace {

// The Linux tunnel path of the launcher over a stand-in of the tunnel
// program (tests/support/fake_tunnel_program.py), started under the name
// "pkexec" when the row says the prompt comes first, as the client runs it.
struct TunnelRig
{
    explicit TunnelRig(QString behaviour, bool throughPkexec = true)
        : launcher(platform(std::move(behaviour), throughPkexec))
    {
    }

    CoreLauncher::Platform platform(QString behaviour, bool throughPkexec)
    {
        const QString program
            = dir.filePath(throughPkexec ? QStringLiteral("pkexec") : QStringLiteral("kvt"));
        QFile::link(QStringLiteral(KESTRO_SOURCE_DIR "/tests/support/fake_tunnel_program.py"),
                    program);
        CoreLauncher::Platform p;
        p.os = OsKind::Linux;
        p.coreCommand = [program, behaviour, this](bool tunnel) {
            tunnelModes << tunnel;
            return CoreCommand { program, { behaviour, record() } };
        };
        p.systemProxy = &proxy;
        p.corePorts = {};
        p.tunnelSpeaksOnOutput = true;
        p.tunnelReadyDeadline = std::chrono::milliseconds(400);
        return p;
    }

    QString record() const { return dir.filePath(QStringLiteral("record")); }
    // What ended the program, as it noted it.
    QString ends() const
    {
        QFile file(record());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed()
                                              : QString();
    }
    QByteArray input() const
    {
        QFile file(record() + QStringLiteral(".input"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    FakeSystemProxy proxy;
    QList<bool> tunnelModes;
    CoreLauncher launcher;
    QSignalSpy unexpectedEnds { &launcher, &CoreLauncher::coreExitedUnexpectedly };
};

// What a start ended in: "connected", "stopped", or the failure it threw.
QCoro::Task<QString> startOutcome(QPointer<CoreLauncher> launcher)
{
    try {
        const bool started = co_await launcher->startProxy(QStringLiteral("cfg"), true);
        co_return started ? QStringLiteral("connected") : QStringLiteral("stopped");
    } catch (const TunnelRefused& refused) {
        switch (refused.grant()) {
        case TunnelGrant::Cancelled:
            co_return QStringLiteral("refused: cancelled");
        case TunnelGrant::Refused:
            co_return QStringLiteral("refused: refused");
        case TunnelGrant::Failed:
            co_return QStringLiteral("refused: failed");
        case TunnelGrant::Granted:
            break;
        }
        co_return QStringLiteral("refused: granted?");
    } catch (const CoreNotListening&) {
        co_return QStringLiteral("not ready");
    } catch (const std::exception& error) {
        co_return QStringLiteral("error: ") + QString::fromUtf8(error.what());
    }
}

} // namespace

class TestTunnelLaunch : public QObject
{
    Q_OBJECT

private slots:
    // The program runs as root beyond the client's signals: every way the
    // client lets go of it closes its output, which is what ends it. A child
    // the client starts afterwards must not hold that output open.
    void readyTunnelEndsWhenItsOutputCloses_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("disconnect") << QStringLiteral("stop");
        QTest::newRow("quit") << QStringLiteral("end now");
        QTest::newRow("launcher gone") << QStringLiteral("delete");
    }
    void readyTunnelEndsWhenItsOutputCloses()
    {
        QFETCH(QString, how);
        auto rig = std::make_unique<TunnelRig>(QStringLiteral("ready"));
        QCOMPARE(QCoro::waitFor(startOutcome(&rig->launcher)), QStringLiteral("connected"));
        QVERIFY(rig->launcher.isCoreRunning());
        QCOMPARE(rig->input(), QByteArray("cfg\n"));
        // Tunnel mode: the system proxy is switched off, never pointed anywhere.
        QVERIFY(!rig->proxy.calls.contains(QStringLiteral("on")));
        QProcess bystander;
        bystander.start(QStringLiteral("sleep"), { QStringLiteral("5") });
        QVERIFY(bystander.waitForStarted());

        if (how == QLatin1String("stop")) {
            QVERIFY(QCoro::waitFor(rig->launcher.stopProxy()));
        } else if (how == QLatin1String("end now")) {
            rig->launcher.endCoreNow(std::chrono::milliseconds(3000));
            QCOMPARE(rig->ends(), QStringLiteral("reader-gone"));
        } else {
            const QString record = rig->record();
            const QString folder = rig->dir.path();
            rig->dir.setAutoRemove(false);
            rig.reset();
            QFile file(record);
            const bool opened = file.open(QIODevice::ReadOnly);
            const QString ends = QString::fromUtf8(file.readAll()).trimmed();
            QDir(folder).removeRecursively();
            QVERIFY(opened);
            QCOMPARE(ends, QStringLiteral("reader-gone"));
            return;
        }
        QTRY_COMPARE(rig->ends(), QStringLiteral("reader-gone"));
        QTRY_VERIFY(!rig->launcher.isCoreRunning());
        QCOMPARE(rig->unexpectedEnds.count(), 0);
        bystander.kill();
        bystander.waitForFinished();
    }

    // An end before "ready" is a failed connect; only an end before
    // "started", from pkexec, is the answer to the permission prompt.
    void endsBeforeReady_data()
    {
        QTest::addColumn<QString>("behaviour");
        QTest::addColumn<bool>("throughPkexec");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("prompt dismissed") << "exit:126" << true << "refused: cancelled";
        QTest::newRow("not authorised") << "exit:127" << true << "refused: refused";
        QTest::newRow("no privilege") << "exit:77" << true << "refused: failed";
        QTest::newRow("126 from a program run directly") << "exit:126" << false << "not ready";
        QTest::newRow("126 after the prompt") << "started-exit:126" << true << "not ready";
        QTest::newRow("bad configuration") << "started-exit:65" << true << "not ready";
        QTest::newRow("another tunnel runs") << "started-exit:75" << true << "not ready";
        QTest::newRow("never ready") << "never-ready" << true << "not ready";
    }
    void endsBeforeReady()
    {
        QFETCH(QString, behaviour);
        QFETCH(bool, throughPkexec);
        QFETCH(QString, outcome);
        TunnelRig rig(behaviour, throughPkexec);
        QCOMPARE(QCoro::waitFor(startOutcome(&rig.launcher)), outcome);
        QTRY_VERIFY(!rig.launcher.isCoreRunning());
        QVERIFY(!rig.proxy.calls.contains(QStringLiteral("on")));
        QVERIFY(!rig.proxy.calls.contains(QStringLiteral("off")));
        QCOMPARE(rig.unexpectedEnds.count(), 0);
        if (behaviour == QLatin1String("never-ready"))
            QTRY_COMPARE(rig.ends(), QStringLiteral("reader-gone"));
    }

    // A disconnect or quit while the prompt is open ends the prompt (pkexec
    // still runs as the user then, so it can be asked to end).
    void stopWhileThePromptIsOpen()
    {
        TunnelRig rig(QStringLiteral("prompt"));
        std::optional<QString> outcome;
        [](TunnelRig& r, std::optional<QString>& out) -> QCoro::Task<> {
            out = co_await startOutcome(&r.launcher);
        }(rig, outcome);
        QTRY_VERIFY(QFile::exists(rig.record() + QStringLiteral(".prompt")));
        QTest::qWait(50);
        QVERIFY(!outcome);
        QVERIFY(QCoro::waitFor(rig.launcher.stopProxy()));
        QTRY_VERIFY(outcome.has_value());
        QCOMPARE(*outcome, QStringLiteral("stopped"));
        QTRY_COMPARE(rig.ends(), QStringLiteral("sigterm"));
        QTRY_VERIFY(!rig.launcher.isCoreRunning());
    }

    // Once it carries the traffic, its own end is news for the connection.
    void endAfterReadyIsReported()
    {
        TunnelRig rig(QStringLiteral("ready-exit:69"));
        QCOMPARE(QCoro::waitFor(startOutcome(&rig.launcher)), QStringLiteral("connected"));
        QTRY_COMPARE(rig.unexpectedEnds.count(), 1);
        QCOMPARE(rig.unexpectedEnds.at(0).at(0).toInt(), 69);
    }
};

QTEST_GUILESS_MAIN(TestTunnelLaunch)
#include "tst_tunnel_launch.moc"
