/*
 * Checks how the system proxy is read, set and switched off on macOS, Windows and Linux, by
 * comparing the commands that would run and by feeding in canned tool output. Typically a case
 * fills a FakeSystemFacts, lets SystemProxy::create choose the implementation from it, runs a
 * proxy coroutine to its end with QCoro::waitFor, then checks the answer and the calls recorded by
 * the fake runner. The system and desktop are set before create, while the runner's answer may be
 * replaced afterwards. Address parsing is tested by itself, and the last case drives the real
 * gsettings tool.
 */
#include "platform/KnownSystemProxy.h"
#include "platform/ProcessCommandRunner.h"
#include "platform/SystemProxy.h"
#include "platform/linux/LinuxSystemProxy.h"
#include "platform/macos/MacSystemProxy.h"
#include "platform/windows/WindowsSystemProxy.h"
#include "support/FakeSystemFacts.h"

#include <QCoroTask>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace kestro;
using namespace kestro::test;

// Lets an OsKind travel through QVariant and the test table's columns. The macro specialises a Qt
// template, so it has to stand outside the namespaces and before the first addColumn<OsKind>.
Q_DECLARE_METATYPE(kestro::OsKind)

namespace {

// Puts each recorded call, program first and then its arguments, on a line of its own, so one text
// comparison covers which commands ran, their order and their number. An extra or missing command
// shows up as a line of difference.
QString joined(const QList<QStringList>& calls)
{
    QStringList lines;
    for (const QStringList& call : calls)
        lines << call.join(u' ');
    return lines.join(u'\n');
}

// Linux's cases are GNOME's commands, on the desktop that reads them (other
// desktops first ask gsettings for the schema: tst_kde_system_proxy).
const LinuxSession kGnome { QStringLiteral("GNOME") };

// Builds the result of a tool that ran and exited with code 0. The failing results below differ in
// one way each: a default-constructed one stands for a tool that is missing, and one with exit
// code 1 for a tool that ran and failed.
CommandResult ok(const char* output = "")
{
    return { true, 0, QByteArray(output), {} };
}

} // namespace

// Qt Test runs a slot once for each row made by the slot of the same name ending in _data. QFETCH
// finds a column by its name and type, so the string in addColumn and the variable in QFETCH must
// stay identical.
class TestSystemProxy : public QObject
{
    Q_OBJECT
private slots:
    void commandsPerPlatform_data()
    {
        QTest::addColumn<OsKind>("os");
        QTest::addColumn<QString>("enableOn");
        QTest::addColumn<QString>("enableOff");
        QTest::addColumn<QString>("server");
        const QString key = QStringLiteral(
            "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
        QTest::newRow("macOS") << OsKind::MacOS
                               << "networksetup -setsocksfirewallproxystate wi-fi on"
                               << "networksetup -setsocksfirewallproxystate wi-fi off"
                               << "networksetup -setsocksfirewallproxy wi-fi 127.0.0.1 10808";
        // On Windows the address is stored whole, scheme included, while the macOS and Linux rows
        // expect host and port as separate arguments. ProxyEnable is a number, hence the REG_DWORD
        // type and the final 1 or 0.
        QTest::newRow("Windows")
            << OsKind::Windows
            << QStringLiteral("reg add %1 /v ProxyEnable /t REG_DWORD /f /d 1").arg(key)
            << QStringLiteral("reg add %1 /v ProxyEnable /t REG_DWORD /f /d 0").arg(key)
            << QStringLiteral("reg add %1 /v ProxyServer /f /d http://127.0.0.1:10808").arg(key);
        // Setting the server on Linux takes five commands and also switches the proxy on, because
        // "mode manual" is the first of them. The order matters here, since the joined text is
        // compared line by line.
        QTest::newRow("Linux") << OsKind::Linux
                               << "gsettings set org.gnome.system.proxy mode manual"
                               << "gsettings set org.gnome.system.proxy mode none"
                               << "gsettings set org.gnome.system.proxy mode manual\n"
                                  "gsettings set org.gnome.system.proxy.http enabled true\n"
                                  "gsettings set org.gnome.system.proxy.http host 127.0.0.1\n"
                                  "gsettings set org.gnome.system.proxy.http port 10808\n"
                                  "gsettings set org.gnome.system.proxy use-same-proxy true";
    }
    // Runs three operations on one proxy and compares the commands after each. The record is
    // cleared in between, otherwise the commands of the earlier operation would be part of the
    // next comparison.
    void commandsPerPlatform()
    {
        QFETCH(OsKind, os);
        QFETCH(QString, enableOn);
        QFETCH(QString, enableOff);
        QFETCH(QString, server);
        FakeSystemFacts facts;
        // With GNOME as the desktop no schema query comes before the Linux commands; one would add
        // a line to the expected text. The macOS and Windows rows get the same value.
        facts.desktop = kGnome.desktop;
        facts.runner.answer = [](const QString&, const QStringList&) { return ok(); };
        facts.osKind = os;
        auto proxy = SystemProxy::create(facts);

        QVERIFY(QCoro::waitFor(proxy->setEnabled(true)));
        QCOMPARE(joined(facts.runner.calls), enableOn);
        facts.runner.calls.clear();
        QVERIFY(QCoro::waitFor(proxy->setEnabled(false)));
        QCOMPARE(joined(facts.runner.calls), enableOff);
        facts.runner.calls.clear();
        QVERIFY(QCoro::waitFor(proxy->setServer(QStringLiteral("http://127.0.0.1:10808"))));
        QCOMPARE(joined(facts.runner.calls), server);
    }

    void isEnabledParsesEachSystemsOutput_data()
    {
        QTest::addColumn<OsKind>("os");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("mac yes") << OsKind::MacOS
                                 << QByteArray("Enabled: Yes\nServer: 127.0.0.1\nPort: 10808\n")
                                 << true;
        QTest::newRow("mac no") << OsKind::MacOS << QByteArray("Enabled: No\nServer:\n") << false;
        // The second line also contains "Enabled: Yes", so a search for that text anywhere in the
        // output would answer true. The first line, with its No, has to decide.
        QTest::newRow("mac first Enabled line wins")
            << OsKind::MacOS << QByteArray("Enabled: No\nAuthenticated Proxy Enabled: Yes\n")
            << false;
        QTest::newRow("mac no Enabled line")
            << OsKind::MacOS << QByteArray("** Error: unknown service\n") << false;
        // The tool's real layout has blank lines, CRLF endings and runs of spaces around the
        // value, and the number is printed in hexadecimal, so on is 0x1 rather than 1.
        QTest::newRow("windows 1") << OsKind::Windows
                                   << QByteArray("\r\nHKEY_CURRENT_USER\\...\\Internet Settings\r\n"
                                                 "    ProxyEnable    REG_DWORD    0x1\r\n\r\n")
                                   << true;
        QTest::newRow("windows 0")
            << OsKind::Windows << QByteArray("\r\n    ProxyEnable    REG_DWORD    0x0\r\n")
            << false;
        QTest::newRow("windows no value")
            << OsKind::Windows << QByteArray("ERROR: not found\r\n") << false;
        QTest::newRow("linux manual") << OsKind::Linux << QByteArray("'manual'\n") << true;
        // A proxy script counts as enabled although it names no server: the same 'auto' reading
        // gives an empty server in the rows of onlyTheCoresProxyIsSwitchedOff. The leading newline
        // checks that surrounding blanks are ignored.
        QTest::newRow("linux auto") << OsKind::Linux << QByteArray("\n'auto'\n") << true;
        QTest::newRow("linux none") << OsKind::Linux << QByteArray("'none'\n") << false;
        // Blank output from a successful command must read as off. A test that merely asked
        // whether the text differs from 'none' would get this row wrong.
        QTest::newRow("linux empty") << OsKind::Linux << QByteArray("\n\n") << false;
    }
    void isEnabledParsesEachSystemsOutput()
    {
        QFETCH(OsKind, os);
        QFETCH(QByteArray, output);
        QFETCH(bool, enabled);
        FakeSystemFacts facts;
        facts.desktop = kGnome.desktop;
        facts.runner.answer = [output](const QString&, const QStringList&) {
            return CommandResult { true, 0, output, {} };
        };
        facts.osKind = os;
        auto proxy = SystemProxy::create(facts);
        QCOMPARE(QCoro::waitFor(proxy->isEnabled()), enabled);
    }

    // Only a proxy at the core's own address is switched off; anything the
    // user set (another host or port, a PAC file, per-protocol lists) stays.
    void onlyTheCoresProxyIsSwitchedOff_data()
    {
        QTest::addColumn<OsKind>("os");
        // The outputs handed to successive read commands, in the order the proxy asks. On Linux
        // that is mode, host, port; on macOS and Windows one output carries everything. An empty
        // server column means that no single server is expected.
        QTest::addColumn<QList<QByteArray>>("readings");
        QTest::addColumn<QString>("server");
        using Readings = QList<QByteArray>;
        QTest::newRow("linux core http port")
            << OsKind::Linux << Readings { "'manual'\n", "'127.0.0.1'\n", "10809\n" }
            << "127.0.0.1:10809";
        // gsettings can print a number with its type in front, so "uint32 10808" has to come out
        // as port 10808. The quotes around the mode and host have to go as well.
        QTest::newRow("linux core socks port, typed integer")
            << OsKind::Linux << Readings { "'manual'", "'127.0.0.1'", "uint32 10808" }
            << "127.0.0.1:10808";
        QTest::newRow("linux user's proxy")
            << OsKind::Linux << Readings { "'manual'", "'proxy.example.org'", "3128" }
            << "proxy.example.org:3128";
        QTest::newRow("linux other local port")
            << OsKind::Linux << Readings { "'manual'", "'127.0.0.1'", "8080" } << "127.0.0.1:8080";
        // The comparison is by text: localhost is reported as the active server but does not count
        // as the core's address, even though it usually names the same machine as 127.0.0.1.
        QTest::newRow("linux localhost is not what we write")
            << OsKind::Linux << Readings { "'manual'", "'localhost'", "10809" }
            << "localhost:10809";
        QTest::newRow("linux PAC") << OsKind::Linux << Readings { "'auto'" } << "";
        QTest::newRow("linux off") << OsKind::Linux << Readings { "'none'" } << "";
        QTest::newRow("mac core") << OsKind::MacOS
                                  << Readings { "Enabled: Yes\nServer: 127.0.0.1\nPort: 10808\n"
                                                "Authenticated Proxy Enabled: 0\n" }
                                  << "127.0.0.1:10808";
        QTest::newRow("mac user's")
            << OsKind::MacOS << Readings { "Enabled: Yes\nServer: 10.0.0.2\nPort: 1080\n" }
            << "10.0.0.2:1080";
        // Host and port are still filled in while the proxy is off, so the Enabled line must be
        // looked at before the address is believed. The "windows off" row checks the same with
        // ProxyEnable 0x0.
        QTest::newRow("mac off") << OsKind::MacOS
                                 << Readings { "Enabled: No\nServer: 127.0.0.1\nPort: 10808\n" }
                                 << "";
        QTest::newRow("mac error") << OsKind::MacOS << Readings { "** Error\n" } << "";
        const QByteArray windowsKey("\r\nHKEY_CURRENT_USER\\...\\Internet Settings\r\n");
        QTest::newRow("windows core")
            << OsKind::Windows
            << Readings { windowsKey
                          + "    ProxyEnable    REG_DWORD    0x1\r\n"
                            "    ProxyServer    REG_SZ    http://127.0.0.1:10809\r\n" }
            << "127.0.0.1:10809";
        // ProxyServer comes before ProxyEnable here, the reverse of the row above, so the values
        // must be found by name and not by position. The address has no scheme and must still
        // parse.
        QTest::newRow("windows user's") << OsKind::Windows
                                        << Readings { windowsKey
                                                      + "    ProxyServer    REG_SZ    corp:8080\r\n"
                                                        "    ProxyEnable    REG_DWORD    0x1\r\n" }
                                        << "corp:8080";
        // Several protocol entries in one value are not a single address, so no server is reported
        // and the setting is left alone, although both entries hold the core's host and port.
        QTest::newRow("windows per-protocol list")
            << OsKind::Windows
            << Readings { windowsKey
                          + "    ProxyEnable    REG_DWORD    0x1\r\n"
                            "    ProxyServer    REG_SZ    "
                            "http=127.0.0.1:10809;https=127.0.0.1:10809\r\n" }
            << "";
        QTest::newRow("windows off")
            << OsKind::Windows
            << Readings { windowsKey
                          + "    ProxyEnable    REG_DWORD    0x0\r\n"
                            "    ProxyServer    REG_SZ    http://127.0.0.1:10809\r\n" }
            << "";
    }
    void onlyTheCoresProxyIsSwitchedOff()
    {
        QFETCH(OsKind, os);
        QFETCH(QList<QByteArray>, readings);
        QFETCH(QString, server);
        FakeSystemFacts facts;
        facts.desktop = kGnome.desktop;
        // The list is shared between the test and the lambda, because the lambda uses it up one
        // reading at a time and the test fills it again before the second operation.
        auto pending = std::make_shared<QList<QByteArray>>(readings);
        facts.runner.answer = [pending](const QString&, const QStringList& arguments) {
            // Tells reads from writes by the first argument: "get" for gsettings, "query" for reg,
            // "-getsocksfirewallproxy" for networksetup. Writes succeed without using up a
            // reading, which keeps the queue in step with the questions. A read beyond the last
            // reading gets empty output.
            const bool reads = arguments.first() == QLatin1String("get")
                || arguments.first() == QLatin1String("query")
                || arguments.first() == QLatin1String("-getsocksfirewallproxy");
            if (!reads || pending->isEmpty())
                return ok();
            return CommandResult { true, 0, pending->takeFirst(), {} };
        };
        facts.osKind = os;
        auto proxy = SystemProxy::create(facts);

        const auto endpoint = QCoro::waitFor(proxy->activeServer());
        QCOMPARE(endpoint ? endpoint->host + u':' + endpoint->port : QString(), server);

        *pending = readings;
        // Drops the read commands of activeServer, so the search below sees just what
        // switchOffIfPointingAtCore ran. That method reads the settings again, which is why the
        // readings were restored first.
        facts.runner.calls.clear();
        const bool ours = endpoint && endpoint->isCoreAddress();
        QCOMPARE(QCoro::waitFor(proxy->switchOffIfPointingAtCore()), ours);
        // Looks for the switch-off command of whichever system is tested: "none" for Linux, "off"
        // for macOS, and a final "0" for Windows. These compare whole arguments, so a port such as
        // 8080 as last argument does not match "0".
        const bool switchedOff = std::any_of(
            facts.runner.calls.cbegin(), facts.runner.calls.cend(), [](const QStringList& call) {
                return call.contains(QStringLiteral("none")) || call.contains(QStringLiteral("off"))
                    || call.endsWith(QStringLiteral("0"));
            });
        QCOMPARE(switchedOff, ours);
    }

    // Whether the user's applications follow the system proxy, for every
    // system's code path: the plain decision, and what the proxy made for
    // those facts answers (on Linux after asking gsettings for its schema).
    void knownSystemProxy_data()
    {
        QTest::addColumn<OsKind>("os");
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QStringList>("programs");
        QTest::addColumn<bool>("schema");
        QTest::addColumn<bool>("known");
        // The two KDE programs for writing and reading settings. They are also given to rows for
        // other desktops and for Windows, to show that having them installed does not decide the
        // answer there.
        const QStringList kde5 { QStringLiteral("kwriteconfig5"), QStringLiteral("kreadconfig5") };
        QTest::newRow("macOS") << OsKind::MacOS << QString() << QStringList() << false << true;
        QTest::newRow("macOS, whatever a Linux desktop would say")
            << OsKind::MacOS << QStringLiteral("XFCE") << QStringList() << false << true;
        QTest::newRow("Windows") << OsKind::Windows << QString() << QStringList() << false << true;
        QTest::newRow("Windows, whatever a Linux desktop would say")
            << OsKind::Windows << QStringLiteral("sway") << kde5 << false << true;
        QTest::newRow("Linux GNOME")
            << OsKind::Linux << QStringLiteral("ubuntu:GNOME") << QStringList() << true << true;
        QTest::newRow("Linux Cinnamon")
            << OsKind::Linux << QStringLiteral("X-Cinnamon") << QStringList() << true << true;
        QTest::newRow("Linux KDE with its tools")
            << OsKind::Linux << QStringLiteral("KDE") << kde5 << false << true;
        // The schema is present here and the answer is still false: for KDE the tools count, and
        // GNOME's schema does not make up for them.
        QTest::newRow("Linux KDE without its tools")
            << OsKind::Linux << QStringLiteral("KDE") << QStringList() << true << false;
        // Both the schema and the KDE tools are there, yet the answer is false, because the
        // desktop itself is not one known to follow either setting.
        QTest::newRow("Linux Xfce with GNOME's schema")
            << OsKind::Linux << QStringLiteral("XFCE") << kde5 << true << false;
        QTest::newRow("Linux i3 without it")
            << OsKind::Linux << QStringLiteral("i3") << QStringList() << false << false;
        QTest::newRow("Linux, no desktop named")
            << OsKind::Linux << QString() << QStringList() << true << false;
    }
    void knownSystemProxy()
    {
        QFETCH(OsKind, os);
        QFETCH(QString, desktop);
        QFETCH(QStringList, programs);
        QFETCH(bool, schema);
        QFETCH(bool, known);
        FakeSystemFacts facts;
        facts.osKind = os;
        facts.desktop = desktop;
        facts.programs = programs;
        // The schema column is used twice: here it makes the list-keys query succeed or exit with
        // 1, and below it is passed straight to hasKnownSystemProxy. Both routes must therefore
        // reach the same answer. value(0) gives an empty string for a call without arguments,
        // where first() would need one to exist.
        facts.runner.answer = [schema](const QString&, const QStringList& arguments) {
            const bool schemaAsked = arguments.value(0) == QStringLiteral("list-keys");
            return schemaAsked && !schema ? CommandResult { true, 1, {}, {} } : ok();
        };
        QCOMPARE(hasKnownSystemProxy(os, LinuxSession::of(facts), schema), known);
        auto proxy = SystemProxy::create(facts);
        QCOMPARE(QCoro::waitFor(proxy->isSystemWide()), known);
    }

    void failuresAnswerFalse_data()
    {
        QTest::addColumn<OsKind>("os");
        QTest::newRow("macOS") << OsKind::MacOS;
        QTest::newRow("Windows") << OsKind::Windows;
        QTest::newRow("Linux") << OsKind::Linux;
    }
    // The proxy is created before an answer is set, and the answer is then replaced once. This
    // relies on the proxy using the runner inside facts at the time of each call.
    void failuresAnswerFalse()
    {
        QFETCH(OsKind, os);
        FakeSystemFacts facts;
        facts.desktop = kGnome.desktop;
        facts.osKind = os;
        auto proxy = SystemProxy::create(facts);

        // A missing tool.
        facts.runner.answer = [](const QString&, const QStringList&) { return CommandResult {}; };
        QVERIFY(!QCoro::waitFor(proxy->isEnabled()));
        QVERIFY(!QCoro::waitFor(proxy->setEnabled(false)));
        QVERIFY(!QCoro::waitFor(proxy->setServer(QStringLiteral("http://127.0.0.1:10809"))));

        // A tool that fails: even output that looks "on" is not believed.
        facts.runner.answer = [](const QString&, const QStringList&) {
            // One text holds the "on" wording of the three systems, so the same result serves all
            // rows. Exit code 1 must outweigh it.
            return CommandResult {
                true, 1, QByteArray("Enabled: Yes\n'manual'\nProxyEnable 0x1"), {}
            };
        };
        QVERIFY(!QCoro::waitFor(proxy->isEnabled()));
        QVERIFY(!QCoro::waitFor(proxy->setEnabled(true)));
    }

    // Of the five commands for setServer, the second contains the argument "enabled" and fails.
    // The first, "mode manual", has run by then, which makes two recorded calls; a chain that
    // carried on would record five.
    void linuxChainStopsAtFirstFailure()
    {
        FakeSystemFacts facts;
        facts.desktop = kGnome.desktop;
        facts.runner.answer = [](const QString&, const QStringList& arguments) {
            return arguments.contains(QStringLiteral("enabled")) ? CommandResult { true, 1, {}, {} }
                                                                 : ok();
        };
        LinuxSystemProxy proxy(facts.runner, kGnome);
        QVERIFY(!QCoro::waitFor(proxy.setServer(QStringLiteral("http://127.0.0.1:10809"))));
        QCOMPARE(facts.runner.calls.size(), 2);
    }

    // An empty host column marks an address that must be rejected, and the test derives the
    // expected has_value() from it.
    void addressParsing_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::newRow("with scheme") << "http://127.0.0.1:10809"
                                     << "127.0.0.1"
                                     << "10809";
        QTest::newRow("without scheme") << "localhost:8080"
                                        << "localhost"
                                        << "8080";
        // The host itself contains colons, so the split has to be at the last one: "[::1]:10809"
        // gives "[::1]" and "10809". The brackets stay part of the host.
        QTest::newRow("ipv6 keeps the last colon") << "http://[::1]:10809"
                                                   << "[::1]"
                                                   << "10809";
        QTest::newRow("no port") << "http://127.0.0.1"
                                 << ""
                                 << "";
        QTest::newRow("port not numeric") << "127.0.0.1:http"
                                          << ""
                                          << "";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }
    void addressParsing()
    {
        QFETCH(QString, address);
        QFETCH(QString, host);
        QFETCH(QString, port);
        const auto endpoint = ProxyEndpoint::parse(address);
        QCOMPARE(endpoint.has_value(), !host.isEmpty());
        if (endpoint) {
            QCOMPARE(endpoint->host, host);
            QCOMPARE(endpoint->port, port);
        }
    }

    // Borrows the table with one row per system. Qt Test looks for a data slot by name, so this
    // forwarding slot is needed for the rows to reach the test below.
    void unparsableAddressRunsNothing_data() { failuresAnswerFalse_data(); }
    void unparsableAddressRunsNothing()
    {
        QFETCH(OsKind, os);
        if (os == OsKind::Windows)
            QSKIP("Windows stores the address as given");
        FakeSystemFacts facts;
        facts.desktop = kGnome.desktop;
        facts.osKind = os;
        auto proxy = SystemProxy::create(facts);
        // The address has no colon and so no port, and must be turned down before the first
        // command. On Linux a later check would come after "mode manual" had already switched the
        // proxy on.
        QVERIFY(!QCoro::waitFor(proxy->setServer(QStringLiteral("127.0.0.1; rm -rf ~"))));
        QVERIFY(facts.runner.calls.isEmpty());
    }

    // The real desktop settings, through gsettings and dconf on the session bus.
    void linuxForReal()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
            || QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty())
            QSKIP("needs gsettings and a session bus (scripts/with-session.sh)");
        ProcessCommandRunner runner;
        LinuxSystemProxy proxy(runner, kGnome);
        // Trimming removes the trailing newline but keeps the quotes that gsettings prints around
        // strings, hence "'manual'" with quotes and 10809 without. If the tool fails to start, the
        // result is empty and the comparison fails.
        const auto read = [](const QString& schema, const QString& key) {
            QProcess p;
            p.start(QStringLiteral("gsettings"), { QStringLiteral("get"), schema, key });
            p.waitForFinished();
            return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        };

        QVERIFY(QCoro::waitFor(proxy.setServer(QStringLiteral("http://127.0.0.1:10809"))));
        QCOMPARE(read(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode")),
                 QStringLiteral("'manual'"));
        QCOMPARE(read(QStringLiteral("org.gnome.system.proxy.http"), QStringLiteral("host")),
                 QStringLiteral("'127.0.0.1'"));
        QCOMPARE(read(QStringLiteral("org.gnome.system.proxy.http"), QStringLiteral("port")),
                 QStringLiteral("10809"));
        QVERIFY(QCoro::waitFor(proxy.isEnabled()));
        const auto server = QCoro::waitFor(proxy.activeServer());
        QVERIFY(server);
        QCOMPARE(server->host + u':' + server->port, QStringLiteral("127.0.0.1:10809"));
        // The address written above is the core's own, so this must find it, switch the proxy off
        // and answer true.
        QVERIFY(QCoro::waitFor(proxy.switchOffIfPointingAtCore()));
        QCOMPARE(read(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode")),
                 QStringLiteral("'none'"));
        QVERIFY(!QCoro::waitFor(proxy.activeServer()));

        // The mode is already 'none' at this point, so this checks that switching off a second
        // time succeeds and changes nothing.
        QVERIFY(QCoro::waitFor(proxy.setEnabled(false)));
        QCOMPARE(read(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode")),
                 QStringLiteral("'none'"));
        QVERIFY(!QCoro::waitFor(proxy.isEnabled()));
    }
};

QTEST_GUILESS_MAIN(TestSystemProxy)
#include "tst_system_proxy.moc"
