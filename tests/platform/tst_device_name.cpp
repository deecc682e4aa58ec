/*
 * Checks how a device name is put together from command output, with a scripted runner in place of
 * real processes. A script maps full command lines to results, follow() installs it in the runner,
 * and the query turns the answers into a name that is compared as a whole. The table covers each
 * platform with good, failed and missing answers; the later tests cover the label lookup and the
 * name kept for the run. That kept name outlives a test, so cleanup() drops it.
 */
#include "platform/DeviceName.h"
#include "support/FakeSystemFacts.h"

#include <QTest>

using namespace kestro;
using namespace Qt::StringLiterals;

namespace {

CommandResult output(const QByteArray& text)
{
    CommandResult result;
    result.started = true;
    result.exitCode = 0;
    result.standardOutput = text;
    return result;
}

// Keeps the text and changes just the exit code, so code that reads the output without looking at
// the code is caught.
CommandResult failedWith(const QByteArray& text)
{
    CommandResult result = output(text);
    result.exitCode = 1;
    return result;
}

// Answers by the command line joined with spaces; anything unknown is missing.
using Script = QMap<QString, CommandResult>;

void follow(test::FakeSystemFacts::ScriptedRunner& runner, const Script& script)
{
    // The script is captured by value because callers pass temporaries that are gone once follow()
    // returns. The key for the program "lsb_release" with the argument "-a" is "lsb_release -a".
    runner.answer = [script](const QString& program, const QStringList& arguments) {
        return script.value((QStringList { program } + arguments).join(u' '), CommandResult {});
    };
}

// Has to equal the joined command line character for character. Any difference makes the lookup
// fall back to an unstarted command, and the account part of the name comes out empty.
const QString kWindowsUser
    = u"powershell -NoProfile -Command [Console]::OutputEncoding=[Text.Encoding]::UTF8;"
      u"(Get-CimInstance Win32_ComputerSystem).UserName"_s;
const QString kWindowsCaption
    = u"powershell -NoProfile -Command [Console]::OutputEncoding=[Text.Encoding]::UTF8;"
      u"(Get-CimInstance Win32_OperatingSystem).Caption"_s;

} // namespace

// addColumn() and QFETCH carry these types in a QVariant, which needs them declared before their
// first use.
Q_DECLARE_METATYPE(OsKind)
Q_DECLARE_METATYPE(Script)

// The device name the service lists: account, "'s ", product, per platform,
// from the commands each platform offers.
class DeviceNameTest : public QObject
{
    Q_OBJECT

private slots:
    // Without this, a name cached by one test would be handed to the next whatever its script
    // says.
    void cleanup() { DeviceName::forgetForTesting(); }

    void perPlatform_data()
    {
        QTest::addColumn<OsKind>("os");
        QTest::addColumn<Script>("script");
        QTest::addColumn<QString>("name");

        // "kim\n" loses its line end, and the product is the value after "Distributor ID:", not
        // the longer description below it.
        QTest::newRow("linux") << OsKind::Linux
                               << Script { { u"whoami"_s, output("kim\n") },
                                           { u"lsb_release -a"_s,
                                             output(
                                                 "LSB Version:\tcore-11\nDistributor ID:\tUbuntu\n"
                                                 "Description:\tUbuntu 22.04.3 LTS\n") } }
                               << u"kim's Ubuntu"_s;
        QTest::newRow("macos") << OsKind::MacOS
                               << Script { { u"whoami"_s, output("  kim \n") },
                                           { u"sw_vers"_s,
                                             output("ProductName:\t\tmacOS\n"
                                                    "ProductVersion:\t\t14.2.1\n"
                                                    "BuildVersion:\t\t23C71\n") } }
                               << u"kim's macOS"_s;
        // Just the part after the last backslash counts: "CORP\sub\kim" gives "kim".
        QTest::newRow("windows, domain account")
            << OsKind::Windows
            << Script { { kWindowsUser, output("CORP\\sub\\kim\r\n") },
                        { kWindowsCaption, output("Microsoft Windows 11 Pro\r\n") } }
            << u"kim's Microsoft Windows 11 Pro"_s;
        QTest::newRow("windows, local account")
            << OsKind::Windows
            << Script { { kWindowsUser, output("kim\r\n") },
                        { kWindowsCaption, output("Microsoft Windows 10 Home\r\n") } }
            << u"kim's Microsoft Windows 10 Home"_s;
        // PowerShell is asked for UTF-8, so names outside the console's code
        // page arrive whole.
        QTest::newRow("windows, name outside ASCII")
            << OsKind::Windows
            << Script { { kWindowsUser, output("PC\\J\xc3\xbcrgen\r\n") },
                        { kWindowsCaption,
                          output(
                              "Microsoft Windows 11 \xe5\xae\xb6\xe5\xba\xad\xe7\x89\x88\r\n") } }
            << u"J\u00fcrgen's Microsoft Windows 11 \u5bb6\u5ead\u7248"_s;
        // A missing product leaves the separator in place, so the name ends in a space.
        QTest::newRow("linux without lsb_release")
            << OsKind::Linux << Script { { u"whoami"_s, output("kim\n") } } << u"kim's "_s;
        // The output holds a usable "X", yet the exit code of 1 makes it count as no answer.
        QTest::newRow("linux, lsb_release fails")
            << OsKind::Linux
            << Script { { u"whoami"_s, output("kim\n") },
                        { u"lsb_release -a"_s, failedWith("Distributor ID:\tX\n") } }
            << u"kim's "_s;
        // With neither part known the name is the bare separator, not an empty string.
        QTest::newRow("nothing answers") << OsKind::MacOS << Script {} << u"'s "_s;
        QTest::newRow("windows, no user signed in to the console")
            << OsKind::Windows
            << Script { { kWindowsUser, output("\r\n") },
                        { kWindowsCaption, output("Windows Server\r\n") } }
            << u"'s Windows Server"_s;
    }

    void perPlatform()
    {
        QFETCH(OsKind, os);
        QFETCH(Script, script);
        QFETCH(QString, name);
        test::FakeSystemFacts facts;
        follow(facts.runner, script);
        QCOMPARE(QCoro::waitFor(DeviceName::query(os, facts.runner)), name);
    }

    void labelledValueIgnoresLookalikes()
    {
        // The lookalike comes first and starts with the same letters, so matching the label as a
        // mere prefix would return "wrong".
        const QString output = u"Distributor IDs: wrong\nDistributor ID:\tDebian\n"_s;
        QCOMPARE(DeviceName::labelledValue(output, u"Distributor ID"_s), u"Debian"_s);
        // A label that does not occur gives an empty string.
        QCOMPARE(DeviceName::labelledValue(output, u"Codename"_s), QString());
    }

    void askedOncePerRun()
    {
        test::FakeSystemFacts facts;
        follow(facts.runner,
               Script { { u"whoami"_s, output("kim\n") },
                        { u"lsb_release -a"_s, output("Distributor ID:\tDebian\n") } });
        QCOMPARE(QCoro::waitFor(DeviceName::forThisRun(facts)), u"kim's Debian"_s);
        const qsizetype callsAfterFirst = facts.runner.calls.size();
        // From here on a second query would give another account and no product, so a repeated
        // "kim's Debian" can only be the kept name.
        follow(facts.runner, Script { { u"whoami"_s, output("someone-else\n") } });
        QCOMPARE(QCoro::waitFor(DeviceName::forThisRun(facts)), u"kim's Debian"_s);
        // Handing the cached name out must not use it up.
        QCOMPARE(QCoro::waitFor(DeviceName::forThisRun(facts)), u"kim's Debian"_s);
        // The same name could also come from asking again and dropping the answer; the unchanged
        // call count rules that out.
        QCOMPARE(facts.runner.calls.size(), callsAfterFirst);
    }
};

// Runs on a QCoreApplication, as no widget is involved and no display is needed.
QTEST_GUILESS_MAIN(DeviceNameTest)
#include "tst_device_name.moc"
