/*
 * Checks what the quit command does to the macOS SOCKS proxy and that other systems have no such
 * command. Each case gives the scripted runner canned results, lets SystemQuitCommand::run finish,
 * then compares the outcome and the recorded command lines with the expected ones. The order of
 * those calls counts: the query comes first, and the switch-off may follow only when its answer
 * points to the core.
 */
#include "platform/SystemQuitCommand.h"
#include "support/FakeSystemFacts.h"

#include <QTest>

using namespace kestro;
using namespace Qt::StringLiterals;

namespace {

// Program first, then its arguments, the same layout that runner.calls is compared in.
const QStringList kQuery { u"networksetup"_s, u"-getsocksfirewallproxy"_s, u"wi-fi"_s };
const QStringList kSwitchOff { u"/usr/bin/env"_s, u"networksetup"_s,
                               u"-setsocksfirewallproxystate"_s, u"wi-fi"_s, u"off"_s };

// A program that never started is written as started false with exit code -1.
CommandResult answer(bool started, int exitCode, const QByteArray& output = {})
{
    CommandResult result;
    result.started = started;
    result.exitCode = exitCode;
    result.standardOutput = output;
    return result;
}

// Copies the layout of the tool's answer, one "Key: value" pair per line. The last line also
// contains the text "Enabled:", so a loose search for that word could pick up the wrong line.
QByteArray socksProxy(const QByteArray& enabled, const QByteArray& server, const QByteArray& port)
{
    return "Enabled: " + enabled + "\nServer: " + server + "\nPort: " + port
        + "\nAuthenticated Proxy Enabled: 0\n";
}

} // namespace

// The data tables carry these types through Qt's meta-type system. The macro specialises a Qt
// template, so it has to stay outside the namespaces.
Q_DECLARE_METATYPE(OsKind)
Q_DECLARE_METATYPE(CommandResult)
Q_DECLARE_METATYPE(SystemQuitCommand::Outcome)

class SystemQuitCommandTest : public QObject
{
    Q_OBJECT

private slots:
    void onlyMacOsHasOne_data()
    {
        QTest::addColumn<OsKind>("os");
        QTest::addColumn<bool>("hasCommand");
        QTest::newRow("macOS") << OsKind::MacOS << true;
        QTest::newRow("Windows") << OsKind::Windows << false;
        QTest::newRow("Linux") << OsKind::Linux << false;
    }
    void onlyMacOsHasOne()
    {
        QFETCH(OsKind, os);
        QFETCH(bool, hasCommand);
        QCOMPARE(SystemQuitCommand::forSystem(os).has_value(), hasCommand);

        // Where there is none, the system is not even asked.
        test::FakeSystemFacts::ScriptedRunner runner;
        // The macOS row gets here too, but its outcome is not compared, because this runner has
        // been given no answer.
        const SystemQuitCommand::Outcome outcome
            = QCoro::waitFor(SystemQuitCommand::run(os, runner));
        if (!hasCommand) {
            QCOMPARE(outcome, SystemQuitCommand::Outcome::NoneForThisSystem);
            QVERIFY(runner.calls.isEmpty());
        }
    }

    // The proxy is read first; the switch-off runs only when it is the core's.
    void switchesOffOnlyOurProxy_data()
    {
        QTest::addColumn<CommandResult>("query");
        QTest::addColumn<CommandResult>("switchOff");
        QTest::addColumn<SystemQuitCommand::Outcome>("outcome");
        using Outcome = SystemQuitCommand::Outcome;
        // Rows that expect ProxyNotOurs also use this value, but only to fill the column: their
        // switch-off must not be called at all.
        const CommandResult ok = answer(true, 0);

        QTest::newRow("ours, SOCKS port")
            << answer(true, 0, socksProxy("Yes", "127.0.0.1", "10808")) << ok << Outcome::Ran;
        QTest::newRow("ours, HTTP port")
            << answer(true, 0, socksProxy("Yes", "127.0.0.1", "10809")) << ok << Outcome::Ran;
        // The tool may still fail to switch it off: the quit goes on.
        QTest::newRow("ours, switch-off fails")
            << answer(true, 0, socksProxy("Yes", "127.0.0.1", "10808")) << answer(true, 14)
            << Outcome::Ran;
        QTest::newRow("ours, switch-off cannot start")
            << answer(true, 0, socksProxy("Yes", "127.0.0.1", "10808")) << answer(false, -1)
            << Outcome::Ran;
        // Address and port must both match: this row has neither, the next has only the address.
        QTest::newRow("someone else's server")
            << answer(true, 0, socksProxy("Yes", "10.0.0.2", "1080")) << ok
            << Outcome::ProxyNotOurs;
        QTest::newRow("someone else's port on loopback")
            << answer(true, 0, socksProxy("Yes", "127.0.0.1", "1080")) << ok
            << Outcome::ProxyNotOurs;
        // Server and port stay in the answer after a switch-off, so "Enabled: No" must win over a
        // matching address.
        QTest::newRow("off, still naming the core")
            << answer(true, 0, socksProxy("No", "127.0.0.1", "10808")) << ok
            << Outcome::ProxyNotOurs;
        // No service called Wi-Fi, for one.
        QTest::newRow("tool fails")
            << answer(true, 14, "** Error: The parameters were not valid.\n") << ok
            << Outcome::ProxyNotOurs;
        QTest::newRow("tool missing") << answer(false, -1) << ok << Outcome::ProxyNotOurs;
        // The tool succeeds here, so only the parsing of its output can turn this case down.
        QTest::newRow("unreadable answer")
            << answer(true, 0, "garbage\n") << ok << Outcome::ProxyNotOurs;
    }
    void switchesOffOnlyOurProxy()
    {
        QFETCH(CommandResult, query);
        QFETCH(CommandResult, switchOff);
        QFETCH(SystemQuitCommand::Outcome, outcome);

        test::FakeSystemFacts::ScriptedRunner runner;
        // Tells the two commands apart by the full command line; whatever is not the query gets
        // the switch-off result. Capturing by reference is fine because waitFor finishes the run
        // before these locals go.
        runner.answer = [&](const QString& program, const QStringList& arguments) {
            return QStringList { program } + arguments == kQuery ? query : switchOff;
        };
        QCOMPARE(QCoro::waitFor(SystemQuitCommand::run(OsKind::MacOS, runner)), outcome);

        // Ran means that the switch-off was attempted, not that it worked, so the rows where it
        // fails still expect two calls. The other rows expect the query alone.
        QList<QStringList> expected { kQuery };
        if (outcome == SystemQuitCommand::Outcome::Ran)
            expected.append(kSwitchOff);
        QCOMPARE(runner.calls, expected);
    }
};

QTEST_GUILESS_MAIN(SystemQuitCommandTest)
#include "tst_system_quit_command.moc"
