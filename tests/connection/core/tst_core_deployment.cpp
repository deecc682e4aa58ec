#include "CoreTestSupport.h"
#include "connection/core/AdminPermissions.h"
#include "connection/core/CoreDeployment.h"
#include "connection/core/CoreFiles.h"
#include "support/FakeSystemFacts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>

#include <sys/resource.h>
#include <unistd.h>

using namespace kestro;
using namespace kestro::test;

Q_DECLARE_METATYPE(kestro::OsKind)

namespace {

const QString kMacCoreDir
    = QStringLiteral("/Applications/Kestro VPN.app/Contents/Resources/assets/core");

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Shipped files whose content names them, so a test can tell a fresh copy
// from a file that was there before.
QString makeResources(const QTemporaryDir& dir)
{
    const QStringList files {
        QStringLiteral("geoip.dat"),       QStringLiteral("geosite.dat"),
        QStringLiteral("geoip.db"),        QStringLiteral("geosite.db"),
        QStringLiteral("linux/kvp"),       QStringLiteral("linux/kvt"),
        QStringLiteral("windows/kvp.exe"), QStringLiteral("windows/kvt.exe")
    };
    for (const QString& file : files)
        writeFile(dir.filePath(file), "shipped " + file.toUtf8());
    return dir.path();
}

QStringList sortedEntries(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

// What /usr/bin/stat prints for the tunnel core, granted or not.
CommandResult listing(bool granted, const QString&)
{
    return { true, 0, granted ? "root admin 106755\n" : "jo staff 100755\n", {} };
}

} // namespace

class TestCoreDeployment : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // An update of the client updates its core: every copy that differs
    // from the shipped file is replaced, the cores come out executable, and
    // no command is needed for it.
    void linuxBringsEveryCopyUpToDate()
    {
        QTemporaryDir resources, appData;
        FakeSystemFacts facts;
        // Left from an older version.
        QVERIFY(writeFile(appData.filePath(QStringLiteral("geoip.dat")), "old geoip"));
        QVERIFY(writeFile(appData.filePath(QStringLiteral("kvt")), "older kvt"));
        QFile::setPermissions(appData.filePath(QStringLiteral("kvt")),
                              QFile::ReadOwner | QFile::WriteOwner);

        CoreDeployment deployment(OsKind::Linux, appData.path(), makeResources(resources),
                                  facts.runner, QString(), nullptr);
        QCOMPARE(QCoro::waitFor(failureOf(deployment.deploy())), QString());

        // Nothing else: no temporary file is left beside them.
        QCOMPARE(QDir(appData.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList { QStringLiteral("geoip.dat"), QStringLiteral("geoip.db"),
                                QStringLiteral("geosite.dat"), QStringLiteral("geosite.db"),
                                QStringLiteral("kvp"), QStringLiteral("kvt") }));
        const QStringList names { QStringLiteral("geoip.dat"), QStringLiteral("geosite.dat"),
                                  QStringLiteral("geoip.db"), QStringLiteral("geosite.db") };
        for (const QString& name : names)
            QCOMPARE(readFile(appData.filePath(name)), "shipped " + name.toUtf8());
        for (const QString& core : { QStringLiteral("kvp"), QStringLiteral("kvt") }) {
            QCOMPARE(readFile(appData.filePath(core)), "shipped linux/" + core.toUtf8());
            QVERIFY(QFile::permissions(appData.filePath(core)) & QFile::ExeOwner);
        }
        QVERIFY(
            !(QFile::permissions(appData.filePath(QStringLiteral("geoip.dat"))) & QFile::ExeOwner));
        QCOMPARE(facts.runner.calls, QList<QStringList>());
    }

    // One file against what is there: compared by content, not by name.
    void fileIsWrittenOnlyWhenItDiffers_data()
    {
        QTest::addColumn<QByteArray>("existing"); // "<none>": no file
        QTest::addColumn<bool>("existingExecutable");
        QTest::addColumn<bool>("executable");
        QTest::addColumn<int>("outcome");
        using O = CoreDeployment::FileOutcome;
        const QByteArray same("shipped linux/kvp");
        QTest::newRow("missing") << QByteArray("<none>") << false << true << int(O::Written);
        QTest::newRow("same, executable") << same << true << true << int(O::Kept);
        QTest::newRow("same data file") << same << false << false << int(O::Kept);
        QTest::newRow("same, without the executable bit")
            << same << false << true << int(O::MadeExecutable);
        QTest::newRow("other content")
            << QByteArray("shipped linux/kvX") << true << true << int(O::Replaced);
        QTest::newRow("other size") << QByteArray("older") << true << true << int(O::Replaced);
        QTest::newRow("other content, without the executable bit")
            << QByteArray("older") << false << true << int(O::Replaced);
        QTest::newRow("empty file") << QByteArray() << true << true << int(O::Replaced);
    }
    void fileIsWrittenOnlyWhenItDiffers()
    {
        QFETCH(QByteArray, existing);
        QFETCH(bool, existingExecutable);
        QFETCH(bool, executable);
        QFETCH(int, outcome);
        QTemporaryDir resources, appData;
        FakeSystemFacts facts;
        const QString target = appData.filePath(QStringLiteral("kvp"));
        if (existing != "<none>") {
            QVERIFY(writeFile(target, existing));
            QFile::setPermissions(
                target,
                QFile::ReadOwner | QFile::WriteOwner
                    | (existingExecutable ? QFile::ExeOwner : QFile::Permissions()));
        }
        const QDateTime before = QFileInfo(target).lastModified();
        CoreDeployment deployment(OsKind::Linux, appData.path(), makeResources(resources),
                                  facts.runner, QString(), nullptr);
        QCOMPARE(int(deployment.deployFile(QStringLiteral("linux/kvp"), QStringLiteral("kvp"),
                                           executable)),
                 outcome);
        QCOMPARE(readFile(target), QByteArray("shipped linux/kvp"));
        QCOMPARE(bool(QFile::permissions(target) & QFile::ExeOwner), executable);
        if (outcome == int(CoreDeployment::FileOutcome::Kept))
            QCOMPARE(QFileInfo(target).lastModified(), before);
        QCOMPARE(QDir(appData.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList { QStringLiteral("kvp") });
    }

    // A write that fails half-way leaves the old file whole and no temporary
    // file behind. Outside Windows that ends start-up like any failed copy;
    // on Windows, where a running core's files cannot be renamed over, the
    // old one is kept until a later start.
    void failedWriteLeavesTheOldFile_data()
    {
        QTest::addColumn<OsKind>("os");
        QTest::addColumn<bool>("startupFails");
        QTest::newRow("linux") << OsKind::Linux << true;
        QTest::newRow("windows") << OsKind::Windows << false;
    }
    void failedWriteLeavesTheOldFile()
    {
        QFETCH(OsKind, os);
        QFETCH(bool, startupFails);
        QTemporaryDir resources, appData;
        FakeSystemFacts facts;
        const QString root = makeResources(resources);
        const QString target = appData.filePath(QStringLiteral("geoip.dat"));
        QVERIFY(writeFile(target, "old"));
        CoreDeployment deployment(os, appData.path(), root, facts.runner, QString(), nullptr);

        // Files may not grow past 8 bytes: the shipped content (19) cannot
        // be written, even by root. The signal that comes with it is ignored.
        const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit previous {};
        ::getrlimit(RLIMIT_FSIZE, &previous);
        rlimit small = previous;
        small.rlim_cur = 8;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        QString failure;
        std::optional<CoreDeployment::FileOutcome> outcome;
        try {
            outcome = deployment.deployFile(QStringLiteral("geoip.dat"),
                                            QStringLiteral("geoip.dat"), false);
        } catch (const std::runtime_error& error) {
            failure = QString::fromUtf8(error.what());
        }
        ::setrlimit(RLIMIT_FSIZE, &previous);
        ::signal(SIGXFSZ, previousHandler);

        QCOMPARE(failure.isEmpty(), !startupFails);
        if (startupFails)
            QVERIFY2(failure.contains(target), qPrintable(failure));
        else
            QCOMPARE(outcome, std::optional(CoreDeployment::FileOutcome::OldKept));
        QCOMPARE(readFile(target), QByteArray("old"));
        QCOMPARE(QDir(appData.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList { QStringLiteral("geoip.dat") });
    }

    void onlyWindowsKeepsAFileItCannotReplace()
    {
        QVERIFY(CoreDeployment::keepsOldWhenReplaceFails(OsKind::Windows));
        QVERIFY(!CoreDeployment::keepsOldWhenReplaceFails(OsKind::Linux));
        QVERIFY(!CoreDeployment::keepsOldWhenReplaceFails(OsKind::MacOS));
    }

    void windowsCopiesExecutablesWithoutCommands()
    {
        QTemporaryDir resources, appData;
        FakeSystemFacts facts;
        QVERIFY(writeFile(appData.filePath(QStringLiteral("kvp.exe")), "older kvp"));
        QVERIFY(writeFile(appData.filePath(QStringLiteral("kvt.exe")), "shipped windows/kvt.exe"));
        CoreDeployment deployment(OsKind::Windows, appData.path(), makeResources(resources),
                                  facts.runner, QString(), nullptr);
        QCOMPARE(QCoro::waitFor(failureOf(deployment.deploy())), QString());

        QCOMPARE(sortedEntries(appData.path()),
                 (QStringList { QStringLiteral("geoip.dat"), QStringLiteral("geoip.db"),
                                QStringLiteral("geosite.dat"), QStringLiteral("geosite.db"),
                                QStringLiteral("kvp.exe"), QStringLiteral("kvt.exe") }));
        QCOMPARE(readFile(appData.filePath(QStringLiteral("kvp.exe"))),
                 QByteArray("shipped windows/kvp.exe"));
        QCOMPARE(readFile(appData.filePath(QStringLiteral("kvt.exe"))),
                 QByteArray("shipped windows/kvt.exe"));
        QCOMPARE(facts.runner.calls, QList<QStringList>());
    }

    // macOS: only the data files are copied; the tunnel core in the bundle is
    // checked, granted when needed, and checked again with the retry dialog.
    void macGrantFlow_data()
    {
        QTest::addColumn<QByteArray>("uname");
        QTest::addColumn<QList<CommandResult>>("answers"); // stat and osascript, in call order
        QTest::addColumn<QList<bool>>("userChoices");
        QTest::addColumn<QStringList>("expectedCalls");
        QTest::addColumn<int>("expectedPrompts");
        QTest::addColumn<QList<int>>("expectedQuits");

        const QString arm = kMacCoreDir + QStringLiteral("/kvta");
        const QString x86 = kMacCoreDir + QStringLiteral("/kvtx");
        const CommandResult ok = exited(0);
        const CommandResult cancelled = exited(1, "", "User canceled. (-128)");
        const QString ls = QStringLiteral("stat");
        const QString grant = QStringLiteral("osascript");

        QTest::newRow("already granted: no grant, no prompt")
            << QByteArray("arm64\n")
            << QList<CommandResult> { listing(true, arm), listing(true, arm) } << QList<bool> {}
            << QStringList { ls, ls } << 0 << QList<int> {};
        QTest::newRow("granted at the first request")
            << QByteArray("x86_64\n")
            << QList<CommandResult> { listing(false, x86), ok, listing(true, x86) }
            << QList<bool> {} << QStringList { ls, grant, ls } << 0 << QList<int> {};
        QTest::newRow("refused, retried, granted")
            << QByteArray("arm64\n")
            << QList<CommandResult> { listing(false, arm), cancelled,           listing(false, arm),
                                      cancelled,           listing(false, arm), ok,
                                      listing(true, arm) }
            << QList<bool> { true, true } << QStringList { ls, grant, ls, grant, ls, grant, ls }
            << 2 << QList<int> {};
        QTest::newRow("refused, then Exit")
            << QByteArray("arm64\n")
            << QList<CommandResult> { listing(false, arm), cancelled, listing(false, arm) }
            << QList<bool> { false } << QStringList { ls, grant, ls } << 1 << QList<int> { 0 };
        QTest::newRow("later listing fails: logged, no prompt")
            << QByteArray("arm64\n")
            << QList<CommandResult> { listing(false, arm), ok, exited(1, "", "No such file") }
            << QList<bool> {} << QStringList { ls, grant, ls } << 0 << QList<int> {};
    }
    void macGrantFlow()
    {
        QFETCH(QByteArray, uname);
        QFETCH(QList<CommandResult>, answers);
        QFETCH(QList<bool>, userChoices);
        QFETCH(QStringList, expectedCalls);
        QFETCH(int, expectedPrompts);
        QFETCH(QList<int>, expectedQuits);

        QTemporaryDir resources, appData;
        FakeSystemFacts facts;
        facts.runner.answer = [&](const QString& program, const QStringList&) {
            if (program == QLatin1String("uname"))
                return exited(0, uname.constData());
            return answers.isEmpty() ? CommandResult {} : answers.takeFirst();
        };
        auto prompt = std::make_shared<ScriptedPrompt>();
        prompt->answers = userChoices;
        QList<int> quits;

        CoreDeployment deployment(OsKind::MacOS, appData.path(), makeResources(resources),
                                  facts.runner, kMacCoreDir, prompt,
                                  [&](int status) { quits << status; });
        QCOMPARE(QCoro::waitFor(failureOf(deployment.deploy())), QString());

        QCOMPARE(sortedEntries(appData.path()),
                 (QStringList { QStringLiteral("geoip.dat"), QStringLiteral("geoip.db"),
                                QStringLiteral("geosite.dat"), QStringLiteral("geosite.db") }));
        const QString core = kMacCoreDir
            + (uname.startsWith("arm") ? QStringLiteral("/kvta") : QStringLiteral("/kvtx"));
        QStringList programs;
        for (const QStringList& call : std::as_const(facts.runner.calls).mid(1)) {
            if (call.first() == QLatin1String("/usr/bin/stat")) {
                QCOMPARE(call,
                         (QStringList { QStringLiteral("/usr/bin/stat"), QStringLiteral("-f"),
                                        QStringLiteral("%Su %Sg %Op"), core }));
                programs << QStringLiteral("stat");
            } else {
                QCOMPARE(call,
                         (QStringList { QStringLiteral("/usr/bin/osascript"), QStringLiteral("-e"),
                                        AdminPermissions::grantScript(core) }));
                programs << QStringLiteral("osascript");
            }
        }
        QCOMPARE(facts.runner.calls.first(),
                 (QStringList { QStringLiteral("uname"), QStringLiteral("-m") }));
        QCOMPARE(programs, expectedCalls);
        QCOMPARE(prompt->asked, expectedPrompts);
        QCOMPARE(quits, expectedQuits);
    }

    // Start-up does not wait for the user: deploy() completes while the
    // dialog is still open, and the answer is acted on later.
    void macDeployDoesNotWaitForTheDialog()
    {
        QTemporaryDir resources, appData;
        FakeSystemFacts facts;
        const QString core = kMacCoreDir + QStringLiteral("/kvtx");
        facts.runner.answer = [&](const QString& program, const QStringList&) {
            return program == QLatin1String("/usr/bin/stat") ? listing(false, core) : exited(1);
        };
        auto prompt = std::make_shared<ScriptedPrompt>();
        prompt->answers = { false };
        prompt->thinkingTime = std::chrono::milliseconds(200);
        QList<int> quits;
        {
            CoreDeployment deployment(OsKind::MacOS, appData.path(), makeResources(resources),
                                      facts.runner, kMacCoreDir, prompt,
                                      [&](int status) { quits << status; });
            QCOMPARE(QCoro::waitFor(failureOf(deployment.deploy())), QString());
        }
        QCOMPARE(prompt->asked, 1);
        QCOMPARE(quits, QList<int>());
        QTRY_COMPARE(quits, QList<int> { 0 });
    }

    void macFirstCheckFailingStopsStartup()
    {
        QTemporaryDir resources, appData;
        FakeSystemFacts facts;
        facts.runner.answer = [](const QString& program, const QStringList&) {
            return program == QLatin1String("uname")
                ? exited(0, "arm64\n")
                : exited(1, "", "stat: kvta: stat: No such file or directory");
        };
        auto prompt = std::make_shared<ScriptedPrompt>();
        CoreDeployment deployment(OsKind::MacOS, appData.path(), makeResources(resources),
                                  facts.runner, kMacCoreDir, prompt,
                                  [](int) { QFAIL("must not quit"); });
        QVERIFY(QCoro::waitFor(failureOf(deployment.deploy())).contains(QLatin1String("/kvta")));
        QCOMPARE(facts.runner.calls.size(), 2); // uname, stat: no grant attempted
        QCOMPARE(prompt->asked, 0);
    }

    void errorsStopStartup_data()
    {
        QTest::addColumn<QString>("appData"); // "<tmp>" stands for a fresh temporary folder
        QTest::addColumn<QString>("missingResource");
        QTest::addColumn<QString>("expectedMention");
        QTest::newRow("no application-support directory")
            << QString() << QString() << QStringLiteral("directory");
        QTest::newRow("directory does not exist")
            << QStringLiteral("<tmp>/not/there") << QString() << QStringLiteral("/not/there");
        QTest::newRow("unreadable shipped file")
            << QStringLiteral("<tmp>") << QStringLiteral("geosite.db")
            << QStringLiteral("geosite.db");
        QTest::newRow("unreadable shipped core")
            << QStringLiteral("<tmp>") << QStringLiteral("linux/kvt") << QStringLiteral("kvt");
        // Root may write anywhere on a normal filesystem, but not into /proc.
        QTest::newRow("copy cannot be written")
            << (::geteuid() == 0 ? QStringLiteral("/proc") : QStringLiteral("<read-only>"))
            << QString() << QStringLiteral("geoip.dat");
    }
    void errorsStopStartup()
    {
        QFETCH(QString, appData);
        QFETCH(QString, missingResource);
        QFETCH(QString, expectedMention);
        QTemporaryDir resources, tmp;
        const QString root = makeResources(resources);
        if (!missingResource.isEmpty())
            QVERIFY(QFile::remove(resources.filePath(missingResource)));
        appData.replace(QLatin1String("<tmp>"), tmp.path());
        if (appData == QLatin1String("<read-only>")) {
            appData = tmp.path();
            QFile::setPermissions(appData, QFile::ReadOwner | QFile::ExeOwner);
        }
        FakeSystemFacts facts;
        facts.runner.answer = [](const QString&, const QStringList&) { return exited(0); };

        CoreDeployment deployment(OsKind::Linux, appData, root, facts.runner, QString(), nullptr);
        const QString failure = QCoro::waitFor(failureOf(deployment.deploy()));
        QFile::setPermissions(tmp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY2(failure.contains(expectedMention), qPrintable(failure));
    }
};

QTEST_GUILESS_MAIN(TestCoreDeployment)
#include "tst_core_deployment.moc"
