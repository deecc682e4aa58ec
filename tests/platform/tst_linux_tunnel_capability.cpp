/*
 * Checks how the tunnel core's file gets its two network capabilities on Linux and how the user is
 * asked for them. LinuxTunnelCapability::ensure() reads the file's state with getcap, runs setcap
 * through pkexec if something is missing, then reads the state again; holdsCapabilities() judges
 * the printed text. tunnelGrantFor() wraps this per system and lets calls made during an open
 * prompt share its answer. Three runners replace the prompt: scripted results, a prompt the test
 * holds open, and one that runs the real commands as root. In the tests on real files deployment
 * comes before the grant, because a replaced file has lost its capabilities.
 */
#include "connection/core/CoreDeployment.h"
#include "connection/core/CoreFiles.h"
#include "platform/ProcessCommandRunner.h"
#include "platform/TunnelCoreGrant.h"
#include "platform/linux/LinuxTunnelCapability.h"
#include "support/AnswerGate.h"
#include "support/FakeSystemFacts.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <unistd.h>

using namespace kestro;
using namespace kestro::test;

// Lets these types be used as test data columns. The macro has to stand outside any namespace, and
// before the first use of the type as a column.
Q_DECLARE_METATYPE(kestro::CommandResult)
Q_DECLARE_METATYPE(kestro::TunnelGrant)

namespace {

// The fakes tell a prompt from a check by comparing with this path, so it must be the very path
// LinuxTunnelCapability runs.
const QString kPkexec = QStringLiteral("/usr/bin/pkexec");

// A program that ran and ended with this code. A default CommandResult stands for one that could
// not be run.
CommandResult exited(int code, const QByteArray& output = {}, const QByteArray& error = {})
{
    return { true, code, output, error };
}

// The real commands, except pkexec: as root, agreeing to the prompt is
// running its command; a refusal or cancel is pkexec's status alone.
class PkexecStandIn final : public CommandRunner
{
public:
    int pkexecStatus = 0; // 0: the user agreed
    // Holds the arguments after pkexec, so the first entry of each is the path of setcap. Its size
    // is the number of prompts.
    QList<QStringList> asked;
    QList<QStringList> others;

    QCoro::Task<CommandResult> run(QString program, QStringList arguments) override
    {
        // The program's name is copied into the list before it is moved away on the next line.
        others.append(QStringList { program } + arguments);
        return m_real.run(std::move(program), std::move(arguments));
    }
    QCoro::Task<CommandResult> runWhileUserAnswers(QString program, QStringList arguments) override
    {
        // Only pkexec may be run this way; for other programs the result is that of one that could
        // not be run.
        if (program != kPkexec)
            co_return CommandResult {};
        asked.append(arguments);
        if (pkexecStatus != 0)
            co_return exited(pkexecStatus);
        // Recorded in full above, the list now loses its first entry, the command; what remains
        // are that command's own arguments.
        const QString command = arguments.takeFirst();
        co_return co_await m_real.run(command, arguments);
    }

private:
    ProcessCommandRunner m_real;
};

// A file without the capability until a prompt the test holds is agreed to.
class HeldPrompt final : public CommandRunner
{
public:
    AnswerGate gate;
    int pkexecStatus = 0;
    int prompts = 0;
    // The state of the pretended file: run() reports it and an agreed prompt changes it.
    bool granted = false;

    QCoro::Task<CommandResult> run(QString, QStringList arguments) override
    {
        // The path is getcap's last argument. " =ep" without names means every capability, so the
        // two needed are among them. A file without any prints nothing and still exits with 0.
        co_return granted ? exited(0, (arguments.last() + QStringLiteral(" =ep\n")).toUtf8())
                          : exited(0);
    }
    QCoro::Task<CommandResult> runWhileUserAnswers(QString, QStringList) override
    {
        // Counted before waiting at the gate, so a second prompt would show even while the first
        // is still open.
        ++prompts;
        co_await gate.pass();
        // Set only after the gate opens: until then a check must still find the capability
        // missing.
        granted = pkexecStatus == 0;
        co_return exited(pkexecStatus);
    }
};

// A file that cannot be read gives empty content, which deployCore() refuses.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray getcap(const QString& path)
{
    ProcessCommandRunner runner;
    return QCoro::waitFor(
               runner.run(LinuxTunnelCapability::toolPath(QStringLiteral("getcap")), { path }))
        .standardOutput;
}

} // namespace

class TestLinuxTunnelCapability : public QObject
{
    Q_OBJECT
private slots:
    void holdsCapabilities_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("holds");
        const QString kvt = QStringLiteral("/home/u/.local/share/Kestro/kvt");
        // Builds what getcap prints, the path, the capabilities and a newline. The return type is
        // spelled out so that the result is a QString, as the column requires, and not an
        // unfinished concatenation.
        const auto line
            = [&kvt](const char* caps) -> QString { return kvt + QLatin1String(caps) + u'\n'; };
        QTest::newRow("libcap 2.4x and later")
            << kvt << line(" cap_net_admin,cap_net_bind_service=ep") << true;
        QTest::newRow("in the kernel's order")
            << kvt << line(" cap_net_bind_service,cap_net_admin=ep") << true;
        // Older libcap writes a lone "=" first, which sets everything to none, and then adds with
        // "+ep". The parser has to take both styles.
        QTest::newRow("older libcap")
            << kvt << line(" = cap_net_admin,cap_net_bind_service+ep") << true;
        // Both capabilities are needed; one of them is not enough.
        QTest::newRow("older libcap, admin alone") << kvt << line(" = cap_net_admin+ep") << false;
        QTest::newRow("one clause each")
            << kvt << line(" cap_net_admin=ep cap_net_bind_service+ep") << true;
        QTest::newRow("inheritable too")
            << kvt << line(" cap_net_admin,cap_net_bind_service=eip") << true;
        // A clause without names applies to all capabilities.
        QTest::newRow("every capability") << kvt << line(" =ep") << true;
        QTest::newRow("older, every capability") << kvt << line(" = =ep") << true;
        // Clauses are applied from left to right: the first gives everything, the second takes the
        // effective flag from cap_net_admin, so the answer is no.
        QTest::newRow("every capability but admin's effect")
            << kvt << line(" =ep cap_net_admin-e") << false;
        // Permitted alone is not enough; the effective flag has to be set as well.
        QTest::newRow("permitted, not effective")
            << kvt << line(" cap_net_admin,cap_net_bind_service=p") << false;
        QTest::newRow("other capabilities") << kvt << line(" cap_net_raw=ep") << false;
        QTest::newRow("capitals") << kvt << line(" CAP_NET_ADMIN,CAP_NET_BIND_SERVICE=EP") << true;
        QTest::newRow("none: nothing printed") << kvt << QString() << false;
        QTest::newRow("path alone") << kvt << line("") << false;
        // One character that is not understood spoils the whole line, even though what comes
        // before it would do.
        QTest::newRow("not understood")
            << kvt << line(" cap_net_admin,cap_net_bind_service=ep!") << false;
        QTest::newRow("another file")
            << kvt << QStringLiteral("/tmp/kvt cap_net_admin,cap_net_bind_service=ep\n") << false;
        // The path is cut off by its length: spaces and "=" in it change nothing.
        const QString odd = QStringLiteral("/home/o'brien/My = VPN/kvt");
        QTest::newRow("path with spaces and =")
            << odd << odd + QStringLiteral(" cap_net_admin,cap_net_bind_service=ep\n") << true;
        // The names stand in the path itself. Once the path is cut off nothing is left, so the
        // file holds nothing.
        QTest::newRow("path that names the capabilities")
            << QStringLiteral("/x/cap_net_admin,cap_net_bind_service=ep")
            << QStringLiteral("/x/cap_net_admin,cap_net_bind_service=ep\n") << false;
    }
    void holdsCapabilities()
    {
        QFETCH(QString, path);
        QFETCH(QString, output);
        QFETCH(bool, holds);
        QCOMPARE(LinuxTunnelCapability::holdsCapabilities(output, path), holds);
    }

    // One check, at most one prompt (untimed), one check after it.
    void ensureAsksOnceWhenMissing_data()
    {
        // The first three columns are the results of the first getcap, of pkexec and of each later
        // getcap; then come the expected outcome and the number of getcap calls. Rows that expect
        // one check still have a good answer ready for a second, so a needless check after a
        // failed prompt would show as Granted.
        QTest::addColumn<CommandResult>("before");
        QTest::addColumn<CommandResult>("pkexec");
        QTest::addColumn<CommandResult>("after");
        QTest::addColumn<TunnelGrant>("outcome");
        QTest::addColumn<int>("getcaps");
        const QByteArray held = kPath.toUtf8() + " cap_net_admin,cap_net_bind_service=ep\n";
        const CommandResult has = exited(0, held.constData());
        const CommandResult none = exited(0);
        const CommandResult missing {};
        QTest::newRow("already granted") << has << missing << missing << TunnelGrant::Granted << 1;
        QTest::newRow("granted when asked")
            << none << exited(0) << has << TunnelGrant::Granted << 2;
        // The exit status tells the outcomes apart: 126 is Cancelled, 127 is Refused, and other
        // failures, such as setcap's own 1, are Failed.
        QTest::newRow("prompt dismissed")
            << none << exited(126) << has << TunnelGrant::Cancelled << 1;
        QTest::newRow("not authorised")
            << none << exited(127, "", "Error executing command as another user: Not authorized")
            << has << TunnelGrant::Refused << 1;
        QTest::newRow("setcap failed") << none << exited(1, "", "Failed to set capabilities") << has
                                       << TunnelGrant::Failed << 1;
        QTest::newRow("no pkexec") << none << missing << has << TunnelGrant::Failed << 1;
        // Status 0 from pkexec is not taken as proof: the second check finds nothing, so the
        // outcome is Failed.
        QTest::newRow("granted, yet the file holds nothing")
            << none << exited(0) << none << TunnelGrant::Failed << 2;
        // A check that cannot be run counts as "not held", so the user is still asked. Afterwards
        // nothing can confirm the grant, and the outcome is Failed.
        QTest::newRow("no getcap") << missing << exited(0) << missing << TunnelGrant::Failed << 2;
        QTest::newRow("getcap failing, then seeing it")
            << exited(1, "", "Failed to get capabilities") << exited(0) << has
            << TunnelGrant::Granted << 2;
    }
    void ensureAsksOnceWhenMissing()
    {
        QFETCH(CommandResult, before);
        QFETCH(CommandResult, pkexec);
        QFETCH(CommandResult, after);
        QFETCH(TunnelGrant, outcome);
        QFETCH(int, getcaps);
        FakeSystemFacts::ScriptedRunner runner;
        int checks = 0;
        runner.answer = [&](const QString& program, const QStringList&) {
            if (program == kPkexec)
                return pkexec;
            // The first getcap gets the state before the prompt, later ones the state after it.
            return ++checks == 1 ? before : after;
        };

        QCOMPARE(QCoro::waitFor(LinuxTunnelCapability::ensure(runner, kPath, false)), outcome);

        const QString getcap = LinuxTunnelCapability::toolPath(QStringLiteral("getcap"));
        QCOMPARE(checks, getcaps);
        // Each check must be getcap with the path as one argument of its own, with no quoting for
        // the space and the apostrophe in it.
        for (const QStringList& call : std::as_const(runner.calls)) {
            if (call.first() != kPkexec)
                QCOMPARE(call, (QStringList { getcap, kPath }));
        }
        const QList<QStringList> expectedPrompt {
            { kPkexec, LinuxTunnelCapability::toolPath(QStringLiteral("setcap")),
              QStringLiteral("cap_net_admin,cap_net_bind_service+ep"), kPath }
        };
        // The untimed list holds the calls that wait for the user. It is empty only in the case of
        // Granted after a single check; Granted after two checks means that the user was asked.
        QCOMPARE(runner.untimed,
                 outcome == TunnelGrant::Granted && getcaps == 1 ? QList<QStringList>()
                                                                 : expectedPrompt);
    }

    void rootIsNeverAsked()
    {
        FakeSystemFacts::ScriptedRunner runner;
        QCOMPARE(QCoro::waitFor(LinuxTunnelCapability::ensure(runner, kPath, true)),
                 TunnelGrant::Granted);
        // Not even getcap is run: root needs no capability on the file.
        QVERIFY(runner.calls.isEmpty());
    }

    // Only Linux asks before a tunnel connect: macOS grants its core at
    // start-up, Windows gives it nothing.
    void onlyLinuxChecksBeforeATunnelConnect_data()
    {
        QTest::addColumn<OsKind>("os");
        QTest::addColumn<bool>("checks");
        QTest::newRow("linux") << OsKind::Linux << true;
        QTest::newRow("macos") << OsKind::MacOS << false;
        QTest::newRow("windows") << OsKind::Windows << false;
    }
    void onlyLinuxChecksBeforeATunnelConnect()
    {
        QFETCH(OsKind, os);
        QFETCH(bool, checks);
        FakeSystemFacts::ScriptedRunner runner;
        // Says that the file already holds everything, so on Linux one getcap settles the grant
        // without a prompt.
        runner.answer = [](const QString&, const QStringList&) {
            return exited(0, (kPath + QStringLiteral(" =ep\n")).toUtf8().constData());
        };
        const TunnelGrantFunction grant = tunnelGrantFor(
            os, runner, [] { return kPath; }, false);
        // On the other systems the function itself is empty, so callers have to test it before
        // calling it.
        QCOMPARE(bool(grant), checks);
        if (grant)
            QCOMPARE(QCoro::waitFor(grant()), TunnelGrant::Granted);
        const QString getcap = LinuxTunnelCapability::toolPath(QStringLiteral("getcap"));
        const QList<QStringList> expected
            = checks ? QList<QStringList> { { getcap, kPath } } : QList<QStringList>();
        QCOMPARE(runner.calls, expected);
    }

    // A second tunnel connect while the prompt is open (a line switch, a
    // connect after a disconnect) gets the user's one answer: one prompt.
    void oneGrantAtATime_data()
    {
        QTest::addColumn<int>("pkexecStatus");
        QTest::addColumn<TunnelGrant>("outcome");
        QTest::newRow("agreed") << 0 << TunnelGrant::Granted;
        QTest::newRow("dismissed") << 126 << TunnelGrant::Cancelled;
    }
    void oneGrantAtATime()
    {
        QFETCH(int, pkexecStatus);
        QFETCH(TunnelGrant, outcome);
        HeldPrompt runner;
        runner.pkexecStatus = pkexecStatus;
        // Held before the first call, or the prompt would be answered before the second call is
        // made.
        runner.gate.hold();
        const TunnelGrantFunction grant = tunnelGrantFor(
            OsKind::Linux, runner, [] { return kPath; }, false);
        std::optional<TunnelGrant> first, second;
        // The coroutine keeps references to its arguments, so the function and both results must
        // live until it ends; the wait for both below sees to that. The lambda captures nothing,
        // as captures would be gone with it.
        const auto collect
            = [](const TunnelGrantFunction& g, std::optional<TunnelGrant>& out) -> QCoro::Task<> {
            out = co_await g();
        };
        // The task starts at once and runs up to the closed gate. The returned task is dropped,
        // and the coroutine carries on without it.
        collect(grant, first);
        collect(grant, second);
        // One waiter for two calls: the second has joined the open prompt and not started its own.
        QTRY_COMPARE(runner.gate.waiting(), 1);
        QVERIFY(!first && !second);

        runner.gate.release();
        QTRY_VERIFY(first && second);
        QCOMPARE(*first, outcome);
        QCOMPARE(*second, outcome);
        QCOMPARE(runner.prompts, 1);

        // Once answered, the next connect checks anew.
        QCOMPARE(QCoro::waitFor(grant()), outcome);
        // After an agreement the new check finds the capability and the count stays 1. After a
        // dismissal nothing was granted and nothing is remembered, so the user is asked a second
        // time.
        QCOMPARE(runner.prompts, outcome == TunnelGrant::Granted ? 1 : 2);
    }

    // The real getcap and setcap on a copy of the shipped tunnel core.
    void grantOnARealFile_data()
    {
        QTest::addColumn<int>("pkexecStatus");
        QTest::addColumn<TunnelGrant>("outcome");
        QTest::newRow("agreed") << 0 << TunnelGrant::Granted;
        QTest::newRow("dismissed") << 126 << TunnelGrant::Cancelled;
        QTest::newRow("not authorised") << 127 << TunnelGrant::Refused;
    }
    void grantOnARealFile()
    {
        QFETCH(int, pkexecStatus);
        QFETCH(TunnelGrant, outcome);
        // The test process must be root to run setcap, yet ensure() is told below that it is not,
        // since root would skip the whole request.
        if (::geteuid() != 0)
            QSKIP("setcap needs root");
        QTemporaryDir dir;
        const QString kvt = deployCore(dir, readFile(shippedCore()));
        QVERIFY(!kvt.isEmpty());
        // A fresh copy has no capability; without this check a leftover one would make the test
        // pass without a grant.
        QCOMPARE(getcap(kvt), QByteArray());

        PkexecStandIn runner;
        runner.pkexecStatus = pkexecStatus;
        QCOMPARE(QCoro::waitFor(LinuxTunnelCapability::ensure(runner, kvt, false)), outcome);
        QCOMPARE(runner.asked.size(), 1);
        // Read with the real getcap, apart from what ensure() reported, so the outcome is compared
        // with the file itself.
        QCOMPARE(LinuxTunnelCapability::holdsCapabilities(QString::fromUtf8(getcap(kvt)), kvt),
                 outcome == TunnelGrant::Granted);

        // Granted once, not asked again; refused, asked at the next connect.
        QCoro::waitFor(LinuxTunnelCapability::ensure(runner, kvt, false));
        QCOMPARE(runner.asked.size(), outcome == TunnelGrant::Granted ? 1 : 2);
    }

    // A new version of the core is a new file, without the capability: the
    // next tunnel connect asks again. The same version keeps its grant.
    void replacedCoreIsGrantedAgain()
    {
        if (::geteuid() != 0)
            QSKIP("setcap needs root");
        QTemporaryDir dir;
        const QByteArray shipped = readFile(shippedCore());
        const QString kvt = deployCore(dir, shipped);
        QVERIFY(!kvt.isEmpty());
        PkexecStandIn runner;
        QCOMPARE(QCoro::waitFor(LinuxTunnelCapability::ensure(runner, kvt, false)),
                 TunnelGrant::Granted);
        QCOMPARE(runner.asked.size(), 1);

        // Equal content must leave the installed file alone; writing it anew would drop the
        // capability and lead to another prompt.
        QVERIFY(!deployCore(dir, shipped).isEmpty()); // the next start, same version
        QCOMPARE(QCoro::waitFor(LinuxTunnelCapability::ensure(runner, kvt, false)),
                 TunnelGrant::Granted);
        QCOMPARE(runner.asked.size(), 1);

        // One added byte is enough to make it a different version, so the file is replaced and
        // getcap then prints nothing.
        QVERIFY(!deployCore(dir, shipped + "\n").isEmpty()); // an update
        QCOMPARE(getcap(kvt), QByteArray());
        QCOMPARE(QCoro::waitFor(LinuxTunnelCapability::ensure(runner, kvt, false)),
                 TunnelGrant::Granted);
        QCOMPARE(runner.asked.size(), 2);
    }

private:
    // The apostrophe and the space show up mistakes in quoting or splitting the path.
    static inline const QString kPath = QStringLiteral("/home/o'brien/Kestro VPN/kvt");

    static QString shippedCore() { return CoreFiles::kResourceRoot + QStringLiteral("/linux/kvt"); }

    // Puts `content` in place as dir/kvt the way the client's start does.
    static QString deployCore(const QTemporaryDir& dir, const QByteArray& content)
    {
        const QString shipped = dir.filePath(QStringLiteral("shipped"));
        QDir().mkpath(shipped + QStringLiteral("/linux"));
        QFile file(shipped + QStringLiteral("/linux/kvt"));
        // Empty content is refused as well, since that is what readFile() gives for a missing
        // core, and a test on an empty file would prove nothing.
        if (content.isEmpty() || !file.open(QIODevice::WriteOnly)
            || file.write(content) != content.size())
            return {};
        // Closed before the deployment reads it, so that the buffered bytes are on disk.
        file.close();
        FakeSystemFacts::ScriptedRunner unused;
        CoreDeployment deployment(OsKind::Linux, dir.path(), shipped, unused, QString(), nullptr);
        deployment.deployFile(QStringLiteral("linux/kvt"), QStringLiteral("kvt"), true);
        return dir.filePath(QStringLiteral("kvt"));
    }
};

QTEST_GUILESS_MAIN(TestLinuxTunnelCapability)
#include "tst_linux_tunnel_capability.moc"
