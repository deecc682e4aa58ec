/*
 * Runs real shell commands to check that run() enforces the runner's time limit, that
 * runWhileUserAnswers() does not, and that a missing program is reported as not started.
 */
#include "platform/ProcessCommandRunner.h"

#include <QCoroTask>
#include <QTest>

using namespace kestro;

class TestProcessCommandRunner : public QObject
{
    Q_OBJECT
private slots:
    // A hung tool is cut short; a prompt waiting on the user is not.
    void timeOutAppliesOnlyToPlainCommands()
    {
        ProcessCommandRunner runner(std::chrono::milliseconds(200));
        const QStringList slow { QStringLiteral("-c"), QStringLiteral("sleep 0.6; echo done") };

        // The script needs 600 ms against a limit of 200 ms, so it has started but cannot succeed.
        const CommandResult cut = QCoro::waitFor(runner.run(QStringLiteral("/bin/sh"), slow));
        QVERIFY(cut.started);
        QVERIFY(!cut.succeeded());

        const CommandResult waited
            = QCoro::waitFor(runner.runWhileUserAnswers(QStringLiteral("/bin/sh"), slow));
        QVERIFY(waited.succeeded());
        QCOMPARE(waited.standardOutput, QByteArray("done\n"));

        const CommandResult missing
            = QCoro::waitFor(runner.run(QStringLiteral("/nonexistent/tool"), {}));
        QVERIFY(!missing.started);
    }
};

QTEST_GUILESS_MAIN(TestProcessCommandRunner)
#include "tst_process_command_runner.moc"
