/*
 * Checks which tunnel program a Linux client may run as root, how it is started, and what its exit
 * status means. The tests follow one path: the place of the installed copy, whether root alone can
 * change it, the choice between that copy and a developer's own build, the command line with or
 * without pkexec, and the reading of the exit code. Nearly all of it is plain functions fed from
 * tables. The sealing test is the exception that builds real files with real owners, so it needs
 * root. No test starts pkexec or the tunnel program.
 */
#include "connection/core/LinuxTunnelProgram.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestro;

Q_DECLARE_METATYPE(std::optional<kestro::TunnelGrant>)
Q_DECLARE_METATYPE(kestro::LinuxTunnelProgram::ReleaseOutcome)

class TestLinuxTunnelProgram : public QObject
{
    Q_OBJECT

private slots:
    // The program is looked for in lib/kestro beside the client's bin folder, so the prefix moves
    // with the client. A trailing slash must not count as a folder level, or "/usr/bin/" would
    // lead to /usr/bin/lib/kestro/kvt.
    void installedBesideTheClient_data()
    {
        QTest::addColumn<QString>("executableDir");
        QTest::addColumn<QString>("path");
        QTest::newRow("package") << "/usr/bin"
                                 << "/usr/lib/kestro/kvt";
        QTest::newRow("trailing slash") << "/usr/bin/"
                                        << "/usr/lib/kestro/kvt";
        QTest::newRow("other prefix") << "/opt/kestro/bin"
                                      << "/opt/kestro/lib/kestro/kvt";
    }
    void installedBesideTheClient()
    {
        QFETCH(QString, executableDir);
        QFETCH(QString, path);
        QCOMPARE(LinuxTunnelProgram::installedPath(executableDir), path);
    }

    // Whatever the user can change must not be what pkexec runs as root:
    // the file and every folder above it are root's alone.
    void sealedMeansRootAlone_data()
    {
        // Each row changes one thing in a layout that is otherwise sealed, so a wrong answer
        // points at the one rule it broke. The empty text changes nothing.
        QTest::addColumn<QString>("layout"); // what is changed from a sealed file
        QTest::addColumn<bool>("sealed");
        QTest::newRow("root's, 0755") << "" << true;
        QTest::newRow("group may write it") << "file 0775" << false;
        // 0757 gives write permission to others but not to the group, and 0775 above does the
        // reverse, so each bit has to be tested for itself.
        QTest::newRow("anyone may write it") << "file 0757" << false;
        QTest::newRow("another user's") << "file owner" << false;
        QTest::newRow("a link to a sealed file") << "file link" << false;
        QTest::newRow("a folder anyone may write") << "folder 0777" << false;
        QTest::newRow("a folder of another user's") << "folder owner" << false;
        QTest::newRow("a folder link of another user's") << "folder link owner" << false;
        // Links are judged by where they stand. One in place of the program is refused even when
        // its target is sealed, while one among the folders is accepted as long as it belongs to
        // root.
        QTest::newRow("a folder link of root's") << "folder link" << true;
        QTest::newRow("a folder, not a file") << "not a file" << false;
        QTest::newRow("missing") << "missing" << false;
        // A relative path means a different file in each working folder, so it is refused even
        // when it leads to a sealed one.
        QTest::newRow("relative") << "relative" << false;
    }
    void sealedMeansRootAlone()
    {
        QFETCH(QString, layout);
        QFETCH(bool, sealed);
        if (::geteuid() != 0)
            QSKIP("needs root to own and hand over files");
        // Under the build folder: /tmp is writable by everyone, which no
        // sealed path may pass through.
        QTemporaryDir dir(QStringLiteral(QT_TESTCASE_BUILDDIR "/sealed-XXXXXX"));
        QVERIFY(dir.isValid());
        // The env program stands in for a normal system file. Where even that is not sealed, no
        // row expecting true could pass.
        if (!LinuxTunnelProgram::isSealed(QStringLiteral("/usr/bin/env")))
            QSKIP("this machine's system folders are not root's alone");
        const QByteArray base = QFile::encodeName(dir.path());
        // QTemporaryDir starts with 0700. The mode is set outright here and below, because the
        // modes that mkdir and open leave depend on the umask of whoever runs the test.
        QVERIFY(::chmod(base.constData(), 0755) == 0);
        const QString folder = dir.filePath(QStringLiteral("lib"));
        QVERIFY(QDir().mkdir(folder));
        QString program = folder + QStringLiteral("/kvt");
        QFile file(program);
        // The file stays empty: sealing is about owners, modes and the kind of file, not about
        // content.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QByteArray folderPath = QFile::encodeName(folder);
        const QByteArray programPath = QFile::encodeName(program);
        QVERIFY(::chmod(folderPath.constData(), 0755) == 0);
        QVERIFY(::chmod(programPath.constData(), 0755) == 0);

        // Any user id other than 0 would do here, and no account needs to exist for it, since
        // chown takes the bare number.
        const uid_t nobody = 65534;
        if (layout == QLatin1String("file 0775")) {
            QVERIFY(::chmod(programPath.constData(), 0775) == 0);
        } else if (layout == QLatin1String("file 0757")) {
            QVERIFY(::chmod(programPath.constData(), 0757) == 0);
        } else if (layout == QLatin1String("file owner")) {
            QVERIFY(::chown(programPath.constData(), nobody, nobody) == 0);
        } else if (layout == QLatin1String("file link")) {
            const QString link = dir.filePath(QStringLiteral("kvt-link"));
            QVERIFY(QFile::link(program, link));
            program = link;
        } else if (layout == QLatin1String("folder 0777")) {
            // The program itself is still root's and 0755. Whoever can write to its folder can
            // rename it away and put another file in its place, so the folder alone has to spoil
            // the seal.
            QVERIFY(::chmod(folderPath.constData(), 0777) == 0);
        } else if (layout == QLatin1String("folder owner")) {
            QVERIFY(::chown(folderPath.constData(), nobody, nobody) == 0);
        } else if (layout.startsWith(QLatin1String("folder link"))) {
            const QString link = dir.filePath(QStringLiteral("lib-link"));
            QVERIFY(QFile::link(folder, link));
            // lchown changes the link itself. Plain chown would follow it and hand over the
            // folder, which is the "folder owner" row again. Both link rows enter this branch, and
            // only the one ending in "owner" changes the owner.
            if (layout.endsWith(QLatin1String("owner")))
                QVERIFY(::lchown(QFile::encodeName(link).constData(), nobody, nobody) == 0);
            program = link + QStringLiteral("/kvt");
        } else if (layout == QLatin1String("not a file")) {
            program = folder;
        } else if (layout == QLatin1String("missing")) {
            program = folder + QStringLiteral("/absent");
        } else if (layout == QLatin1String("relative")) {
            // Still names the same sealed file; only the form of the path differs, so nothing else
            // can explain a refusal.
            program = QDir::current().relativeFilePath(program);
        }
        // A row expecting false holds whatever the folders above are like. A row expecting true
        // needs every folder up to the root to be root's alone, which depends on where the build
        // was made, so it is skipped if the plain path is not sealed.
        if (sealed && !LinuxTunnelProgram::isSealed(dir.path() + QStringLiteral("/lib/kvt")))
            QSKIP("the build folder is not root's alone all the way up");
        QCOMPARE(LinuxTunnelProgram::isSealed(program), sealed);
    }

    // Which program may run as root. An installed client runs root's sealed
    // copy or nothing: never a build folder's program, which any local user
    // may have been able to create. Only a development build, run from the
    // folder it was built in, runs the program it built.
    void choosesTheProgram_data()
    {
        QTest::addColumn<bool>("developmentBuild");
        QTest::addColumn<bool>("fromBuildTree");
        QTest::addColumn<QString>("installedState"); // "sealed", "open" or "absent"
        QTest::addColumn<bool>("builtPresent");
        QTest::addColumn<QString>("chosen"); // "installed", "built" or "none"
        // A release build has no built program compiled in.
        QTest::newRow("release, installed, sealed")
            << false << false << "sealed" << false << "installed";
        QTest::newRow("release, installed, not sealed")
            << false << false << "open" << false << "none";
        QTest::newRow("release, nothing installed")
            << false << false << "absent" << false << "none";
        // The built program is chosen when three facts agree: its path is compiled in, the client
        // runs from the build tree, and the file is there. The rows around this one take away one
        // fact at a time.
        QTest::newRow("development, in its build folder")
            << true << true << "absent" << true << "built";
        QTest::newRow("development, built program gone")
            << true << true << "absent" << false << "none";
        QTest::newRow("development, installed and sealed")
            << true << false << "sealed" << true << "installed";
        // The package of a development build, or an install under a prefix
        // the staff group may write: refused, not the build folder's program.
        QTest::newRow("development, installed, not sealed")
            << true << false << "open" << true << "none";
        // An installed copy that is present but not sealed ends the choice with a refusal, even
        // where the built program would otherwise have been taken.
        QTest::newRow("development, in its build folder, an open copy beside it")
            << true << true << "open" << true << "none";
        // The built program still exists on disk, but the client was not started from the build
        // folder, so its presence counts for nothing.
        QTest::newRow("development, copied elsewhere")
            << true << false << "absent" << true << "none";
    }
    void choosesTheProgram()
    {
        QFETCH(bool, developmentBuild);
        QFETCH(bool, fromBuildTree);
        QFETCH(QString, installedState);
        QFETCH(bool, builtPresent);
        QFETCH(QString, chosen);
        LinuxTunnelProgram::Facts facts;
        // The facts are filled in by hand, so choose() can be tested without such files on this
        // machine. The installed path is set even when the copy is absent, because the refusal has
        // to name it.
        facts.installed = QStringLiteral("/usr/local/lib/kestro/kvt");
        // The one text column sets two flags: "sealed" gives present and sealed, "open" gives
        // present only, and "absent" gives neither.
        facts.installedPresent = installedState != QLatin1String("absent");
        facts.installedSealed = installedState == QLatin1String("sealed");
        if (developmentBuild)
            facts.developmentProgram = QStringLiteral("/home/dev/kestro/build/dev/bin/kvt");
        facts.runsFromBuildTree = fromBuildTree;
        facts.developmentPresent = builtPresent;
        const LinuxTunnelProgram::Choice choice = LinuxTunnelProgram::choose(facts);
        // "none" turns into an empty path, which is how choose() reports that nothing may run.
        // Program and refusal exclude each other: exactly one of them is filled.
        const QString expected = chosen == QLatin1String("installed") ? facts.installed
            : chosen == QLatin1String("built")                        ? facts.developmentProgram
                                                                      : QString();
        QCOMPARE(choice.program, expected);
        // A refusal says why, naming the path it judged.
        QCOMPARE(choice.refusal.isEmpty(), !expected.isEmpty());
        if (expected.isEmpty())
            QVERIFY(choice.refusal.contains(facts.installed));
    }

    // The facts of this very test: it runs from the build folder, and has
    // nothing installed beside it.
    void factsOfThisBuild()
    {
        const LinuxTunnelProgram::Facts facts
            = LinuxTunnelProgram::factsFor(QCoreApplication::applicationDirPath());
        QVERIFY(!facts.installedPresent);
#ifdef KESTRO_TEST_DEV_TUNNEL
        // The build defines the macro when it compiles a development path in; both facts must then
        // be set, and without it neither. Whether the built program exists is not asserted, so
        // this test does not depend on it having been built.
        QVERIFY(!facts.developmentProgram.isEmpty());
        QVERIFY(facts.runsFromBuildTree);
#else
        QVERIFY(facts.developmentProgram.isEmpty());
        QVERIFY(!facts.runsFromBuildTree);
#endif
        // Elsewhere (an installed or copied client) never the build's own.
        QVERIFY(!LinuxTunnelProgram::factsFor(QStringLiteral("/usr/bin")).runsFromBuildTree);
    }

    // pkexec gets the program and its arguments each as one argument, with
    // its text prompt off (there is no terminal to type into).
    void command_data()
    {
        QTest::addColumn<bool>("root");
        QTest::addColumn<QString>("dataDir");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        const QString kvt = QStringLiteral("/usr/lib/kestro/kvt");
        // Quotes, spaces, a semicolon and a tilde would all mean something to a shell. The folder
        // has to come back as one unchanged list element, with no escaping added, since an
        // argument list is passed on without a shell.
        const QString odd = QStringLiteral("/home/o'brien/My \"VPN\"; rm -rf ~/Kestro");
        QTest::newRow("user") << false << odd << "/usr/bin/pkexec"
                              << QStringList { QStringLiteral("--disable-internal-agent"),
                                               kvt,
                                               QStringLiteral("-D"),
                                               odd,
                                               QStringLiteral("run"),
                                               QStringLiteral("-c"),
                                               QStringLiteral("stdin") };
        // Root needs no pkexec: the tunnel program moves from the argument list to the program
        // itself, and what follows it stays the same as for a user.
        QTest::newRow("root") << true << odd << kvt
                              << QStringList { QStringLiteral("-D"), odd, QStringLiteral("run"),
                                               QStringLiteral("-c"), QStringLiteral("stdin") };
    }
    void command()
    {
        QFETCH(bool, root);
        QFETCH(QString, dataDir);
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        const CoreCommand made
            = LinuxTunnelProgram::command(QStringLiteral("/usr/lib/kestro/kvt"), dataDir, root);
        QCOMPARE(made.program, program);
        QCOMPARE(made.arguments, arguments);
    }

    // The release is the fixed request the program accepts, started as a
    // connect starts it.
    void releaseCommand_data()
    {
        QTest::addColumn<bool>("root");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        const QString kvt = QStringLiteral("/usr/lib/kestro/kvt");
        QTest::newRow("user") << false << "/usr/bin/pkexec"
                              << QStringList { QStringLiteral("--disable-internal-agent"), kvt,
                                               QStringLiteral("release") };
        // The release takes no data folder and no configuration, just this one word, so nothing
        // the user chooses reaches the program run as root.
        QTest::newRow("root") << true << kvt << QStringList { QStringLiteral("release") };
    }
    void releaseCommand()
    {
        QFETCH(bool, root);
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        const CoreCommand made
            = LinuxTunnelProgram::releaseCommand(QStringLiteral("/usr/lib/kestro/kvt"), root);
        QCOMPARE(made.program, program);
        QCOMPARE(made.arguments, arguments);
    }

    // The exit code cannot be read alone: it also matters whether the process started and whether
    // pkexec stood in between, because pkexec reports its own failures through the same number.
    void releaseOutcome_data()
    {
        using Outcome = LinuxTunnelProgram::ReleaseOutcome;
        QTest::addColumn<bool>("started");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("throughPkexec");
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("released") << true << 0 << true << Outcome::Released;
        QTest::newRow("a program holds the adapter")
            << true << 75 << true << Outcome::ProgramRunning;
        QTest::newRow("dismissed") << true << 126 << true << Outcome::NotAllowed;
        QTest::newRow("not authorised") << true << 127 << true << Outcome::NotAllowed;
        // Started directly, the program itself reports the missing privilege with 77, so this
        // counts as not allowed although pkexec had no part in it.
        QTest::newRow("no privilege") << true << 77 << false << Outcome::NotAllowed;
        // pkexec uses 126 and 127 for a dismissed or refused request. Without pkexec the same 126
        // comes from the program and is an ordinary failure, unlike in the "dismissed" row.
        QTest::newRow("126 of the program itself") << true << 126 << false << Outcome::Failed;
        QTest::newRow("failed") << true << 1 << true << Outcome::Failed;
        // The status is 0 here and would read as a successful release, so whether the process
        // started has to be checked first.
        QTest::newRow("did not start") << false << 0 << true << Outcome::Failed;
    }
    void releaseOutcome()
    {
        QFETCH(bool, started);
        QFETCH(int, status);
        QFETCH(bool, throughPkexec);
        QFETCH(LinuxTunnelProgram::ReleaseOutcome, outcome);
        QCOMPARE(LinuxTunnelProgram::releaseOutcome(started, status, throughPkexec), outcome);
    }

    // Tells an exit caused by missing permission from any other. An empty result means the status
    // says nothing about permission and has to be explained in another way.
    void permissionOutcome_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("throughPkexec");
        QTest::addColumn<std::optional<TunnelGrant>>("outcome");
        const std::optional<TunnelGrant> none;
        QTest::newRow("dismissed") << 126 << true << std::optional(TunnelGrant::Cancelled);
        // 126 and 127 are kept apart here, as Cancelled and Refused, while releaseOutcome folds
        // both into NotAllowed.
        QTest::newRow("not authorised") << 127 << true << std::optional(TunnelGrant::Refused);
        // 77 comes from the tunnel program, not from pkexec, so it gives the same answer in this
        // row and in the next, where the program is run directly.
        QTest::newRow("no privilege") << 77 << true << std::optional(TunnelGrant::Failed);
        QTest::newRow("no privilege, run directly")
            << 77 << false << std::optional(TunnelGrant::Failed);
        QTest::newRow("126 of a program run directly") << 126 << false << none;
        // A refused configuration and a normal stop both mean that the program did get to run, so
        // permission was not what ended it.
        QTest::newRow("bad configuration") << 65 << true << none;
        QTest::newRow("stopped") << 0 << true << none;
    }
    void permissionOutcome()
    {
        QFETCH(int, status);
        QFETCH(bool, throughPkexec);
        QFETCH(std::optional<TunnelGrant>, outcome);
        // Comparing the optionals covers both whether there is a value and which one: an empty
        // result does not equal any grant, Failed included.
        QCOMPARE(LinuxTunnelProgram::permissionOutcome(status, throughPkexec), outcome);
    }
};

QTEST_GUILESS_MAIN(TestLinuxTunnelProgram)
#include "tst_linux_tunnel_program.moc"
