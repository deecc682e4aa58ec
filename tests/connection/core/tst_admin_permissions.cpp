/*
 * Tests AdminPermissions over a fake runner that records its calls and gives the answer the row
 * supplies, so neither the real stat nor osascript runs. The check rows feed one line of stat
 * output and compare the verdict. The grant is covered in two halves: the script's text is
 * unescaped by shellCommandOf and run by a real /bin/sh that finds the tools made by writeTool,
 * while the osascript call is compared as an argument list. The failing check and the grant go
 * through failureOf, which turns a throw into text to compare.
 */
#include "CoreTestSupport.h"
#include "connection/core/AdminPermissions.h"
#include "support/FakeSystemFacts.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

using namespace kestro;
using namespace kestro::test;

namespace {

// The first ends with the opening quote and the second begins with the closing one, so what lies
// between them is exactly the escaped body of the literal.
const QString kScriptStart = QStringLiteral("do shell script \"");
const QString kScriptEnd = QStringLiteral("\" with administrator privileges");

// Reads back the shell command from the AppleScript statement, the way
// AppleScript would. Empty when the literal is malformed: an unescaped quote
// inside it (which would end the string early) or an escape other than \\ and \".
QString shellCommandOf(const QString& script)
{
    if (!script.startsWith(kScriptStart) || !script.endsWith(kScriptEnd))
        return {};
    const QString body
        = script.mid(kScriptStart.size(), script.size() - kScriptStart.size() - kScriptEnd.size());
    QString command;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body.at(i);
        if (c == u'"')
            return {};
        if (c == u'\\') {
            // The end is tested first, so a lone backslash at the end is malformed and at(i + 1)
            // never reads past the body.
            if (i + 1 == body.size() || (body.at(i + 1) != u'\\' && body.at(i + 1) != u'"'))
                return {};
            // Steps over the escaped character so that it is not judged again: \\\" gives \" in
            // the command, while \\" gives a backslash and then a bare quote, which is rejected.
            command += body.at(++i);
        } else {
            command += c;
        }
    }
    return command;
}

// False when the file can't be written or made executable; without the execute bit the shell's
// PATH search would not run it.
bool writeTool(const QString& dir, const QString& name)
{
    QFile tool(dir + u'/' + name);
    if (!tool.open(QIODevice::WriteOnly))
        return false;
    // Prints its own name and each argument in brackets: a path split into
    // words, expanded or globbed shows up as different brackets.
    tool.write("#!/bin/sh\nprintf '%s' \"" + name.toUtf8()
               + "\"\nprintf '[%s]' \"$@\"\nprintf '\\n'\n");
    // Closed before anything runs it: the buffered text has to reach the file, and Linux refuses
    // to execute a file still open for writing.
    tool.close();
    return tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

class TestAdminPermissions : public QObject
{
    Q_OBJECT
private slots:
    void check_data()
    {
        QTest::addColumn<QByteArray>("statLine");
        QTest::addColumn<bool>("granted");
        // The third field is the whole mode in octal: 100000 for a regular file, 6000 for both
        // set-ID bits and 755 for the permissions add up to 106755.
        QTest::newRow("granted") << QByteArray("root admin 106755\n") << true;
        // The extra write bits leave the verdict alone, so the mode can't be compared for equality
        // with 106755.
        QTest::newRow("granted, wider mode") << QByteArray("root admin 106777\n") << true;
        QTest::newRow("user-owned") << QByteArray("jo staff 100755\n") << false;
        QTest::newRow("root but group wheel") << QByteArray("root wheel 106755\n") << false;
        QTest::newRow("case matters") << QByteArray("Root Admin 106755\n") << false;
        QTest::newRow("set-user-ID only") << QByteArray("root admin 104755\n") << false;
        QTest::newRow("no set-IDs") << QByteArray("root admin 100755\n") << false;
        QTest::newRow("others cannot run it") << QByteArray("root admin 106750\n") << false;
        // Same 6755 as the granted row, but with the type bits 040000 of a folder; the link below
        // has 120000. The permission bits alone would let both through.
        QTest::newRow("a folder") << QByteArray("root admin 046755\n") << false;
        QTest::newRow("a symbolic link") << QByteArray("root admin 126755\n") << false;
        // What fooled the listing's text: the words in the path or names.
        QTest::newRow("user named rootkit") << QByteArray("rootkit admins 106755\n") << false;
        QTest::newRow("not octal") << QByteArray("root admin 10675x\n") << false;
        QTest::newRow("extra field") << QByteArray("root admin 106755 kvta\n") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void check()
    {
        QFETCH(QByteArray, statLine);
        QFETCH(bool, granted);
        FakeSystemFacts facts;
        facts.runner.answer
            = [&](const QString&, const QStringList&) { return exited(0, statLine.constData()); };
        // A path that holds every word the old listing check looked for.
        const QString path = QStringLiteral(
            "/Users/root admin/Kestro VPN.app/Contents/Resources/assets/core/kvta");

        // Awaited without failureOf: a stat that exits 0 has to give a verdict, even on empty or
        // garbled output, and not throw.
        QCOMPARE(QCoro::waitFor(AdminPermissions::checkAdminPermissions(facts.runner, path)),
                 granted);
        // One argument, unsplit: stat gets no shell to split it.
        QCOMPARE(facts.runner.calls,
                 (QList<QStringList> { { QStringLiteral("/usr/bin/stat"), QStringLiteral("-f"),
                                         QStringLiteral("%Su %Sg %Op"), path } }));
    }

    void checkFailsWhenListingFails_data()
    {
        QTest::addColumn<CommandResult>("result");
        QTest::newRow("missing file")
            << exited(1, "", "stat: kvta: stat: No such file or directory");
        QTest::newRow("stat not started") << CommandResult {};
    }
    // A stat that fails is an error and not a "not granted": the task must throw, and its text
    // must name the path. Without a throw failureOf gives an empty string and the test fails.
    void checkFailsWhenListingFails()
    {
        QFETCH(CommandResult, result);
        FakeSystemFacts facts;
        facts.runner.answer = [&](const QString&, const QStringList&) { return result; };
        // Drops the bool, since failureOf takes a task without a result. The captures live in the
        // lambda object, which stays in scope until waitFor returns.
        auto check = [&]() -> QCoro::Task<> {
            co_await AdminPermissions::checkAdminPermissions(facts.runner,
                                                             QStringLiteral("/x/kvta"));
        };
        const QString failure = QCoro::waitFor(failureOf(check()));
        QVERIFY(failure.contains(QLatin1String("/x/kvta")));
    }

    // Pins the order too: chown can clear the set-ID bits, so chmod +s has to come after it.
    void grantScriptExactText()
    {
        QCOMPARE(
            AdminPermissions::grantScript(QStringLiteral("/A/kvta")),
            QStringLiteral("do shell script \"chown root:admin '/A/kvta' && chmod a+rx '/A/kvta'"
                           " && chmod +s '/A/kvta'\" with administrator privileges"));
    }

    // The statement is unescaped as AppleScript would and the command run by
    // a real shell with stand-in chown and chmod: each must get the path as
    // one word, byte for byte.
    void grantCommandKeepsPathWhole_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("spaces") << QStringLiteral(
            "/Applications/Kestro VPN.app/Contents/Resources/assets/core/kvta");
        QTest::newRow("single quotes") << QStringLiteral("/Users/o'brien/Apps/it's/kvta");
        QTest::newRow("double quotes") << QStringLiteral("/tmp/say \"hi\"/kvtx");
        QTest::newRow("backslashes") << QStringLiteral("/tmp/back\\slash\\/\\\\/kvtx");
        QTest::newRow("expansions") << QStringLiteral("/tmp/$HOME/${PATH}/`id`/$(id)/kvtx");
        QTest::newRow("globs") << QStringLiteral("/tmp/*/?/[a]/~/kvtx");
        QTest::newRow("operators") << QStringLiteral("/tmp/a && b; c | d > e/kvtx");
        QTest::newRow("everything at once") << QStringLiteral("/tmp/'\"\\'$\\\"'/kvtx");
        QTest::newRow("tab and newline") << QStringLiteral("/tmp/tab\there/new\nline/kvtx");
        QTest::newRow("non-ASCII") << QStringLiteral("/Users/李雷/Программы/kvta");
    }
    void grantCommandKeepsPathWhole()
    {
        QFETCH(QString, path);
        const QString command = shellCommandOf(AdminPermissions::grantScript(path));
        QVERIFY2(!command.isEmpty(), "not a well-formed AppleScript string literal");

        QTemporaryDir tools;
        QVERIFY(tools.isValid());
        QVERIFY(writeTool(tools.path(), QStringLiteral("chown")));
        QVERIFY(writeTool(tools.path(), QStringLiteral("chmod")));
        QProcess shell;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"), tools.path() + QStringLiteral(":/usr/bin:/bin"));
        shell.setProcessEnvironment(environment);
        shell.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), command });
        QVERIFY(shell.waitForFinished(10000));
        // Compared before the exit code so that a failure shows the shell's own message.
        QCOMPARE(QString::fromUtf8(shell.readAllStandardError()), QString());
        QCOMPARE(shell.exitCode(), 0);

        // For the path "/a b" the first line must be chown[root:admin][/a b]; a path split at the
        // space would print [/a][b] instead.
        const QString word = u'[' + path + u']';
        QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()),
                 QStringLiteral("chown[root:admin]") + word + QStringLiteral("\nchmod[a+rx]") + word
                     + QStringLiteral("\nchmod[+s]") + word + u'\n');
    }

    void grantRunsOsascriptAndOnlyLogsFailures_data()
    {
        QTest::addColumn<CommandResult>("result");
        QTest::newRow("authorised") << exited(0);
        QTest::newRow("user cancelled") << exited(1, "", "execution error: User canceled. (-128)");
        QTest::newRow("osascript missing") << CommandResult {};
    }
    // Whatever osascript answers, the task completes without a throw, so a caller can't learn from
    // it that the user cancelled.
    void grantRunsOsascriptAndOnlyLogsFailures()
    {
        QFETCH(CommandResult, result);
        FakeSystemFacts facts;
        facts.runner.answer = [&](const QString&, const QStringList&) { return result; };
        const QString path
            = QStringLiteral("/Applications/Kestro VPN.app/Contents/Resources/assets/core/kvtx");

        QCOMPARE(
            QCoro::waitFor(failureOf(AdminPermissions::grantAdminPermissions(facts.runner, path))),
            QString());
        // Exactly one call in every row: a failed or cancelled prompt is not shown again.
        QCOMPARE(facts.runner.calls,
                 (QList<QStringList> { { QStringLiteral("/usr/bin/osascript"), QStringLiteral("-e"),
                                         AdminPermissions::grantScript(path) } }));
        // The password prompt waits on the user: no runner time-out ends it.
        QCOMPARE(facts.runner.untimed, facts.runner.calls);
    }
};

// Guiless still creates a QCoreApplication, whose event loop waitFor can rely on.
QTEST_GUILESS_MAIN(TestAdminPermissions)
#include "tst_admin_permissions.moc"
