/*
 * Runs CoreDeployment against throw-away folders and a fake command runner, and checks what
 * deploy() and deployFile() leave on disk, which commands they issue and how failures surface.
 * Helpers build small shipped files, with a digest list where a test needs a deployment record; a
 * test then deploys, in some cases disturbs something and deploys again, and compares contents,
 * permissions and folder listings. The target system is passed in as an OsKind, so the Windows and
 * macOS paths run on a POSIX host too. For macOS, scripted command answers and a scripted prompt
 * stand in for the system and the user.
 */
#include "CoreTestSupport.h"
#include "connection/core/AdminPermissions.h"
#include "connection/core/CoreDeployment.h"
#include "connection/core/CoreFiles.h"
#include "connection/core/DeploymentRecord.h"
#include "connection/core/ShippedDigests.h"
#include "platform/FileStamp.h"
#include "support/FakeSystemFacts.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestro;
using namespace kestro::test;

// Lets an OsKind travel through a test table: addColumn and QFETCH need a type the meta-type
// system knows.
Q_DECLARE_METATYPE(kestro::OsKind)

namespace {

// Nothing is created at this path. What the macOS tests learn about the core in it comes from the
// fake runner's answers.
const QString kMacCoreDir
    = QStringLiteral("/Applications/Kestro VPN.app/Contents/Resources/assets/core");

// Overwrites in place, so an existing file keeps its permissions and only its content, size and
// times change. False means the file could not be opened or took fewer bytes than given.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    // Names such as "linux/kvp" need their subfolder before the file can be opened.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The marker keeps a file that cannot be opened apart from an empty one, and equals none of the
// contents the tests expect.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Shipped files whose content names them, so a test can tell a fresh copy
// from a file that was there before.
QString makeResources(const QTemporaryDir& dir)
{
    // Both the Linux and the Windows cores are laid out, so one set serves a deployment for either
    // system, and a wrong pick shows in the content: "shipped linux/kvp" against "shipped
    // windows/kvp.exe".
    const QStringList files {
        QStringLiteral("geoip.dat"),       QStringLiteral("geosite.dat"),
        QStringLiteral("geoip.db"),        QStringLiteral("geosite.db"),
        QStringLiteral("linux/kvp"),       QStringLiteral("linux/kvt"),
        QStringLiteral("windows/kvp.exe"), QStringLiteral("windows/kvt.exe")
    };
    for (const QString& file : files)
        writeFile(dir.filePath(file), "shipped " + file.toUtf8());
    // Only the path is returned. The caller must keep the QTemporaryDir alive as long as the files
    // are needed, because its destructor deletes them.
    return dir.path();
}

// Names relative to the resource root, as the digest list spells them. The "linux/" prefix also
// marks the cores, which is how verifyDeployed knows what must be executable; the deployed copy
// drops it, so "linux/kvp" becomes "kvp".
const QStringList kLinuxResources { QStringLiteral("geoip.dat"), QStringLiteral("geosite.dat"),
                                    QStringLiteral("geoip.db"),  QStringLiteral("geosite.db"),
                                    QStringLiteral("linux/kvp"), QStringLiteral("linux/kvt") };

// What the build ships beside the files: their digests.
void writeDigests(const QString& root)
{
    // One line per file in the layout of sha256sum: 64 lower-case hex digits, two spaces, the
    // relative name, a line end.
    QByteArray list;
    for (const QString& name : kLinuxResources) {
        // Hashes what is on disk now, so the shipped files must be written first, and this must
        // run again whenever a test changes them.
        const QByteArray digest
            = QCryptographicHash::hash(readFile(root + u'/' + name), QCryptographicHash::Sha256);
        list += digest.toHex() + "  " + name.toUtf8() + '\n';
    }
    // A failing QVERIFY records the failure but returns from this helper only, not from the test
    // that called it. It also needs a function returning void, which is why the path is returned
    // by a separate wrapper.
    QVERIFY(writeFile(root + u'/' + ShippedDigests::kFileName, list));
}

// Shipped files, with their digests, as the client carries them.
QString makeResourcesWithDigests(const QTemporaryDir& dir)
{
    const QString root = makeResources(dir);
    writeDigests(root);
    return root;
}

// Takes the shipped files away, leaving their digests: a start that still
// succeeds read none of them.
void removeShippedFiles(const QString& root)
{
    for (const QString& name : kLinuxResources)
        QVERIFY(QFile::remove(root + u'/' + name));
}

// Every Linux copy holds the shipped content, the cores are executable.
void verifyDeployed(const QString& appData,
                    const QString& shippedPrefix = QStringLiteral("shipped "))
{
    for (const QString& name : kLinuxResources) {
        const QString copy = appData + u'/' + QFileInfo(name).fileName();
        QCOMPARE(readFile(copy), shippedPrefix.toUtf8() + name.toUtf8());
        // Compared in both directions: a core without the executable bit fails, and so does a data
        // file that has it.
        QCOMPARE(bool(QFile::permissions(copy) & QFile::ExeOwner),
                 name.startsWith(QLatin1String("linux/")));
    }
}

// A stamp is only as fine as the filesystem's clock tick: let one pass, so
// that a change below is one a stamp can see (DeploymentRecord says why).
void letTheTimestampTickPass()
{
    // File times on Linux usually advance with the kernel's timer tick, 10 ms at the slowest
    // common rate of 100 Hz, so 20 ms spans at least one.
    QTest::qSleep(20);
}

// Sorted by name, so a listing can be compared with a fixed list. Hidden files are left out here;
// the tests that look for leftovers pass QDir::Hidden themselves.
QStringList sortedEntries(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

// What /usr/bin/stat prints for the tunnel core, granted or not.
CommandResult listing(bool granted, const QString&)
{
    // Owner, group and octal mode, as the format "%Su %Sg %Op" asks. In 106755 the 10 marks a
    // regular file, the 6 the set-user-ID and set-group-ID bits, and 755 the usual permissions;
    // 100755 lacks those two bits. The path argument is ignored and only tells a reader which core
    // is meant.
    return { true, 0, granted ? "root admin 106755\n" : "jo staff 100755\n", {} };
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table for the
// slot of the same name, which then runs once per row. The tests share no members: each makes its
// own folders, fake facts and deployment, so they do not depend on one another's order.
class TestCoreDeployment : public QObject
{
    Q_OBJECT
private slots:
    // Points QStandardPaths at test locations, so that code asking for a standard folder does not
    // touch the user's real one.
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
        // Wrong in two ways, with old content and, from the next statement, no executable bit. One
        // start has to mend both.
        QVERIFY(writeFile(appData.filePath(QStringLiteral("kvt")), "older kvt"));
        QFile::setPermissions(appData.filePath(QStringLiteral("kvt")),
                              QFile::ReadOwner | QFile::WriteOwner);

        // The resources carry no digest list here, so there is nothing to record against. The
        // listing below, hidden files included, therefore expects the six copies and no deployment
        // record.
        CoreDeployment deployment(OsKind::Linux, appData.path(), makeResources(resources),
                                  facts.runner, QString(), nullptr);
        // failureOf yields the error text, empty on success, and waitFor runs the event loop until
        // the coroutine has finished.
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
        // The outcome is carried as an int, so that the enum needs no meta-type declaration of its
        // own.
        QTest::addColumn<int>("outcome");
        using O = CoreDeployment::FileOutcome;
        // These 17 bytes equal the shipped content. The row with "shipped linux/kvX" has the same
        // length, so only reading the bytes can tell the two apart.
        const QByteArray same("shipped linux/kvp");
        QTest::newRow("missing") << QByteArray("<none>") << false << true << int(O::Written);
        QTest::newRow("same, executable") << same << true << true << int(O::Kept);
        QTest::newRow("same data file") << same << false << false << int(O::Kept);
        QTest::newRow("same, without the executable bit")
            << same << false << true << int(O::MadeExecutable);
        QTest::newRow("other content")
            << QByteArray("shipped linux/kvX") << true << true << int(O::Replaced);
        QTest::newRow("other size") << QByteArray("older") << true << true << int(O::Replaced);
        // Content and permission both differ. The outcome is Replaced rather than MadeExecutable,
        // and the checks below still require the executable bit on the new file.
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
        // The permissions are set explicitly, so that the starting state does not depend on the
        // umask.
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
        // Hidden files are listed too, so a temporary file left by the write would show up as a
        // second entry.
        QCOMPARE(QDir(appData.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList { QStringLiteral("kvp") });
    }

    // A write that fails half-way leaves the old file whole and no temporary
    // file behind. Outside Windows that ends start-up like any failed copy;
    // on Windows, where a running core's files cannot be renamed over, the
    // old one is kept until a later start.
    void failedWriteLeavesTheOldFile_data()
    {
        // Both rows run on the same host and differ only in the OsKind passed in, which selects
        // the policy after a failed write. The file is geoip.dat because it has the same name on
        // both systems.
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
        // SIGXFSZ ends the process by default. Once ignored, the write fails with an ordinary
        // error that the deployment can handle, so this has to come before the limit is lowered.
        rlimit previous {};
        ::getrlimit(RLIMIT_FSIZE, &previous);
        rlimit small = previous;
        // Only the soft limit is lowered; the hard one stays, so the process may raise the limit
        // again afterwards without privileges. A limit above zero lets the first bytes through,
        // which makes the write fail part-way rather than at its start.
        small.rlim_cur = 8;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        QString failure;
        std::optional<CoreDeployment::FileOutcome> outcome;
        // The result is only stored while the limit is in force. A failing check returns at once,
        // so one placed here would skip the two restoring calls below, and the rest of the run
        // could write no file past 8 bytes.
        try {
            outcome = deployment.deployFile(QStringLiteral("geoip.dat"),
                                            QStringLiteral("geoip.dat"), false);
        } catch (const std::runtime_error& error) {
            failure = QString::fromUtf8(error.what());
        }
        ::setrlimit(RLIMIT_FSIZE, &previous);
        ::signal(SIGXFSZ, previousHandler);

        QCOMPARE(failure.isEmpty(), !startupFails);
        // Where start-up fails, the message has to name the file concerned; where it goes on, the
        // outcome has to say that the old file was kept.
        if (startupFails)
            QVERIFY2(failure.contains(target), qPrintable(failure));
        else
            QCOMPARE(outcome, std::optional(CoreDeployment::FileOutcome::OldKept));
        QCOMPARE(readFile(target), QByteArray("old"));
        QCOMPARE(QDir(appData.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList { QStringLiteral("geoip.dat") });
    }

    // A start with nothing changed reads no file: a stat each, against the
    // record the previous start left.
    void unchangedFilesAreNotRead()
    {
        QTemporaryDir resources, appData;
        FakeSystemFacts facts;
        const QString root = makeResourcesWithDigests(resources);
        CoreDeployment deployment(OsKind::Linux, appData.path(), root, facts.runner, QString(),
                                  nullptr);
        QCOMPARE(QCoro::waitFor(failureOf(deployment.deploy())), QString());
        // The first start leaves a record with one entry per deployed file: six, the same number
        // as the shipped Linux files.
        const QString recordPath = appData.filePath(DeploymentRecord::kFileName);
        const QByteArray record = readFile(recordPath);
        QCOMPARE(DeploymentRecord::parse(record).entries().size(), kLinuxResources.size());

        removeShippedFiles(root);
        QCOMPARE(QCoro::waitFor(failureOf(deployment.deploy())), QString());
        verifyDeployed(appData.path());
        QCOMPARE(readFile(recordPath), record); // nothing new to record
        // The six copies and the record itself, with hidden files counted.
        QCOMPARE(QDir(appData.path()).entryList(QDir::Files | QDir::Hidden).size(),
                 kLinuxResources.size() + 1);
    }

    // Whatever was done to a deployed file since it was recorded, a stat
    // shows it and the next start puts the shipped file back, and records
    // it so that the start after needs no comparison again.
    void changesSinceTheLastStartAreFound_data()
    {
        // The row name is also the value the test branches on, by its beginning or end, so
        // renaming a row can change what it does. A name that matches no branch falls into the
        // last one, the new shipped version.
        QTest::addColumn<QString>("change");
        for (const char* change :
             { "same size, other content", "same size, other content, times set back",
               "replaced by a same-size copy with the old times", "other size", "removed",
               "executable bit taken", "a new version shipped" })
            QTest::newRow(change) << QString::fromLatin1(change);
    }
    void changesSinceTheLastStartAreFound()
    {
        QFETCH(QString, change);
        QTemporaryDir resources, appData;
        FakeSystemFacts facts;
        const QString root = makeResourcesWithDigests(resources);
        CoreDeployment deployment(OsKind::Linux, appData.path(), root, facts.runner, QString(),
                                  nullptr);
        QCOMPARE(QCoro::waitFor(failureOf(deployment.deploy())), QString());
        const QString kvp = appData.filePath(QStringLiteral("kvp"));
        const QByteArray path = QFile::encodeName(kvp);
        // The keyword struct is needed because the function stat has the same name and hides the
        // type.
        struct stat deployed
        {
        };
        QCOMPARE(::stat(path.constData(), &deployed), 0);
        // Access time first, then modification time, the order utimensat expects.
        const timespec oldTimes[2] = { deployed.st_atim, deployed.st_mtim };
        letTheTimestampTickPass();

        QString shippedPrefix = QStringLiteral("shipped ");
        if (change.startsWith(QLatin1String("same size"))) {
            // ReadWrite keeps the content, where WriteOnly would truncate it. Overwriting the last
            // byte turns "shipped linux/kvp" into "shipped linux/kvX": still 17 bytes, and still
            // the same inode.
            QFile file(kvp);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.seek(file.size() - 1));
            QCOMPARE(file.write("X"), 1);
            file.close();
            // Size, inode and modification time now match the record again. The change time does
            // not: utimensat itself moves it to the present, and it cannot be set back this way.
            if (change.endsWith(QLatin1String("set back")))
                QCOMPARE(::utimensat(AT_FDCWD, path.constData(), oldTimes, 0), 0);
        } else if (change.startsWith(QLatin1String("replaced"))) {
            // Made in the same folder, so that the rename stays within one filesystem. The result
            // has the old name, size, permissions and modification time, but another inode and a
            // later change time.
            const QString other = appData.filePath(QStringLiteral("other"));
            QVERIFY(writeFile(other, "shipped linux/kvX"));
            QFile::setPermissions(other, QFile::permissions(kvp));
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(other).constData(), oldTimes, 0), 0);
            QCOMPARE(::rename(QFile::encodeName(other).constData(), path.constData()), 0);
        } else if (change == QLatin1String("other size")) {
            QVERIFY(writeFile(kvp, "older kvp"));
        } else if (change == QLatin1String("removed")) {
            QVERIFY(QFile::remove(kvp));
        } else if (change.startsWith(QLatin1String("executable"))) {
            // The content stays right, so only the permissions have to be mended.
            QVERIFY(QFile::setPermissions(kvp, QFile::ReadOwner | QFile::WriteOwner));
        } else {
            // Here the deployed files are left alone and their stamps still match the record. Only
            // the new digest list tells that they are out of date, so it must be written after the
            // files it describes.
            shippedPrefix = QStringLiteral("newer ");
            for (const QString& name : kLinuxResources)
                QVERIFY(writeFile(resources.filePath(name), "newer " + name.toUtf8()));
            writeDigests(root);
        }
        // Checks the test's own premise: the change moved the modification or the change time, or
        // the file is gone. A new shipped version is exempt, as it leaves the deployed file
        // untouched. Seconds are scaled to nanoseconds in 64 bits, so 5 s and 7 ns become
        // 5000000007.
        const std::optional<FileStamp> changed = FileStamp::of(kvp);
        QVERIFY(!changed || change == QLatin1String("a new version shipped")
                || changed->modifiedNs
                    != deployed.st_mtim.tv_sec * 1'000'000'000LL + deployed.st_mtim.tv_nsec
                || changed->changedNs
                    != deployed.st_ctim.tv_sec * 1'000'000'000LL + deployed.st_ctim.tv_nsec);

        QCOMPARE(QCoro::waitFor(failureOf(deployment.deploy())), QString());
        verifyDeployed(appData.path(), shippedPrefix);
        QVERIFY(!QFileInfo::exists(appData.filePath(QStringLiteral("other"))));

        // The repair must have been recorded too: with the shipped files gone, this start has only
        // the digests, the record and the stamps to go by.
        removeShippedFiles(root);
        QCOMPARE(QCoro::waitFor(failureOf(deployment.deploy())), QString());
        verifyDeployed(appData.path(), shippedPrefix);
    }

    // The record is outside input. Each record below vouches for the
    // changed kvp as it is now, but is damaged elsewhere: damaged, it counts
    // for nothing, so the change is found and nothing is written outside
    // the folder. The intact one shows what the others would have done.
    void damagedRecordMeansComparing_data()
    {
        // %1: the line that vouches for kvp; %2: the same without its end
        QTest::addColumn<QByteArray>("damage");
        // True when the record must be rejected, so that the changed kvp is found by comparison
        // and replaced; false when it is believed and the changed file stays.
        QTest::addColumn<bool>("found");
        const QByteArray header("kestro core files 1\n");
        // Has the form of a SHA-256 digest in hex, so the added lines fail for the fault their row
        // names and not for their digest.
        const QByteArray digest(64, 'a');
        // The explicit QByteArray matters: a value must have exactly its column's type, and Qt
        // Test would store a plain string literal as a QString.
        QTest::newRow("intact, trusted") << QByteArray(header + "%1") << false;
        QTest::newRow("no header") << QByteArray("%1") << true;
        QTest::newRow("a later version") << QByteArray("kestro core files 2\n%1") << true;
        QTest::newRow("cut short") << QByteArray(header + "%1geoip.dat " + digest.left(20)) << true;
        QTest::newRow("without its last line end") << QByteArray(header + "%2") << true;
        QTest::newRow("a line of noise") << QByteArray(header + "%1\x01\xff garbage\n") << true;
        QTest::newRow("a file twice") << QByteArray(header + "%1%1") << true;
        // Relative to the data folder this name points to its parent, the outer folder, which the
        // test lists afterwards.
        QTest::newRow("a name reaching out")
            << QByteArray(header + "%1../kvp " + digest + " 17 1 1 1 1\n") << true;
        QTest::newRow("a path") << QByteArray(header + "%1sub/kvp " + digest + " 17 1 1 1 1\n")
                                << true;
        // Twenty nines exceed the largest unsigned 64-bit number, 18446744073709551615, so the
        // field cannot be held, whether signed or unsigned.
        QTest::newRow("a size beyond 64 bits")
            << QByteArray(header + "%1geoip.dat " + digest + " 99999999999999999999 1 1 1 0\n")
            << true;
        QTest::newRow("a negative size")
            << QByteArray(header + "%1geoip.dat " + digest + " -17 1 1 1 0\n") << true;
        QTest::newRow("a word for a number")
            << QByteArray(header + "%1geoip.dat " + digest + " big 1 1 1 0\n") << true;
        // A lenient number parser may accept such forms. The record counts only in the spelling it
        // is written in.
        QTest::newRow("a number in another spelling")
            << QByteArray(header + "%1geoip.dat " + digest + " +17 0x1 1 1 0\n") << true;
        QTest::newRow("an upper-case digest")
            << QByteArray(header + "%1geoip.dat " + digest.toUpper() + " 17 1 1 1 0\n") << true;
        QTest::newRow("a field missing")
            << QByteArray(header + "%1geoip.dat " + digest + " 17 1 1 1\n") << true;
        QTest::newRow("a field too many")
            << QByteArray(header + "%1geoip.dat " + digest + " 17 1 1 1 0 0\n") << true;
        // A thousand extra lines of 78 to 80 bytes, about 80 kB in all. The names f0 to f999 are
        // distinct and each line is well formed, so the record's length is the only ground for
        // rejecting it.
        QByteArray longRecord = header + "%1";
        for (int i = 0; i < 1000; ++i)
            longRecord += "f" + QByteArray::number(i) + ' ' + digest + " 1 1 1 1 0\n";
        QTest::newRow("far too long, every line fine") << longRecord << true;
    }
    void damagedRecordMeansComparing()
    {
        QFETCH(QByteArray, damage);
        QFETCH(bool, found);
        // The data folder sits inside this outer one, so a file written through a name like
        // "../kvp" lands where the test can see it.
        QTemporaryDir resources, outer;
        FakeSystemFacts facts;
        const QString root = makeResourcesWithDigests(resources);
        const QString appData = outer.filePath(QStringLiteral("data"));
        // The folder has to exist before deploy(), which reports a missing directory as an error
        // instead of creating it.
        QVERIFY(QDir().mkpath(appData));
        CoreDeployment deployment(OsKind::Linux, appData, root, facts.runner, QString(), nullptr);
        QCOMPARE(QCoro::waitFor(failureOf(deployment.deploy())), QString());

        const QString kvp = appData + QStringLiteral("/kvp");
        letTheTimestampTickPass();
        // Same length as the shipped content, so the size gives nothing away. The record made next
        // must come after this write, because it stamps the file as it is now.
        QVERIFY(writeFile(kvp, "shipped linux/kvX"));
        // Claims falsely that the changed kvp has the shipped digest. The digest is looked up
        // under the shipped name "linux/kvp", while the record uses the deployed name "kvp".
        DeploymentRecord vouching;
        vouching.set(QStringLiteral("kvp"),
                     { ShippedDigests::read(root).digestOf(QStringLiteral("linux/kvp")),
                       *FileStamp::of(kvp) });
        // The text is a header line and one entry. Cutting after the first line end leaves the
        // entry with its own line end, which chopped(1) then removes for %2.
        const QByteArray line = vouching.text().sliced(vouching.text().indexOf('\n') + 1);
        // Works on a copy, since replace edits in place. It fills in each occurrence, so "%1%1"
        // becomes the same line twice.
        QVERIFY(writeFile(appData + u'/' + DeploymentRecord::kFileName,
                          QByteArray(damage).replace("%1", line).replace("%2", line.chopped(1))));

        QCOMPARE(QCoro::waitFor(failureOf(deployment.deploy())), QString());
        // The intact record is believed and kvX survives, which proves that the forged line works.
        // In the other rows it is therefore the damage that brings the shipped content back.
        QCOMPARE(readFile(kvp),
                 found ? QByteArray("shipped linux/kvp") : QByteArray("shipped linux/kvX"));
        QCOMPARE(
            QDir(outer.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { QStringLiteral("data") });
        if (found) // and recorded afresh
            QCOMPARE(DeploymentRecord::read(appData).entries().size(), kLinuxResources.size());
    }

    // Pins the rule behind the two rows of the failed-write test, and adds macOS, which has no row
    // there.
    void onlyWindowsKeepsAFileItCannotReplace()
    {
        QVERIFY(CoreDeployment::keepsOldWhenReplaceFails(OsKind::Windows));
        QVERIFY(!CoreDeployment::keepsOldWhenReplaceFails(OsKind::Linux));
        QVERIFY(!CoreDeployment::keepsOldWhenReplaceFails(OsKind::MacOS));
    }

    // One core is out of date and the other already matches. Both must end with the shipped
    // content, under their names without the "windows/" folder.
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
        // Ends with a line end, as the real command prints it, so the deployment has to cope with
        // that when it picks kvta for arm64 or kvtx for x86_64.
        QTest::addColumn<QByteArray>("uname");
        QTest::addColumn<QList<CommandResult>>("answers"); // stat and osascript, in call order
        QTest::addColumn<QList<bool>>("userChoices");
        QTest::addColumn<QStringList>("expectedCalls");
        QTest::addColumn<int>("expectedPrompts");
        QTest::addColumn<QList<int>>("expectedQuits");

        const QString arm = kMacCoreDir + QStringLiteral("/kvta");
        const QString x86 = kMacCoreDir + QStringLiteral("/kvtx");
        const CommandResult ok = exited(0);
        // What osascript reports when the user dismisses the password dialog: a non-zero status
        // and error -128.
        const CommandResult cancelled = exited(1, "", "User canceled. (-128)");
        const QString ls = QStringLiteral("stat");
        const QString grant = QStringLiteral("osascript");

        // The core is listed twice even when nothing needs granting: once for the first check and
        // once for the check that follows.
        QTest::newRow("already granted: no grant, no prompt")
            << QByteArray("arm64\n")
            << QList<CommandResult> { listing(true, arm), listing(true, arm) } << QList<bool> {}
            << QStringList { ls, ls } << 0 << QList<int> {};
        QTest::newRow("granted at the first request")
            << QByteArray("x86_64\n")
            << QList<CommandResult> { listing(false, x86), ok, listing(true, x86) }
            << QList<bool> {} << QStringList { ls, grant, ls } << 0 << QList<int> {};
        // The first grant is requested without asking. Each refusal is followed by a listing that
        // still shows no grant, then by a prompt, and a true answer requests the grant again:
        // three grants, but only two prompts.
        QTest::newRow("refused, retried, granted")
            << QByteArray("arm64\n")
            << QList<CommandResult> { listing(false, arm), cancelled,           listing(false, arm),
                                      cancelled,           listing(false, arm), ok,
                                      listing(true, arm) }
            << QList<bool> { true, true } << QStringList { ls, grant, ls, grant, ls, grant, ls }
            << 2 << QList<int> {};
        // A false answer ends the loop: no further grant is requested, and the quit callback
        // receives status 0.
        QTest::newRow("refused, then Exit")
            << QByteArray("arm64\n")
            << QList<CommandResult> { listing(false, arm), cancelled, listing(false, arm) }
            << QList<bool> { false } << QStringList { ls, grant, ls } << 1 << QList<int> { 0 };
        // Only the first listing can stop start-up, as macFirstCheckFailingStopsStartup shows.
        // When the one after the grant fails, deploy() still succeeds and nobody is asked.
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
        // uname is answered apart from the queue, which therefore holds only stat and osascript
        // results in call order. Once the queue is empty a default result is returned, and the
        // surplus call shows up in the comparison of the calls below.
        facts.runner.answer = [&](const QString& program, const QStringList&) {
            if (program == QLatin1String("uname"))
                return exited(0, uname.constData());
            return answers.isEmpty() ? CommandResult {} : answers.takeFirst();
        };
        // Shared with the deployment, so the test can still read how often it was asked.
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
        // The first call, uname, is skipped here and checked below. Each other call is compared
        // with its full argument list, then noted by its short name for the expected order. A
        // program other than stat must match the osascript call, so an unexpected one fails.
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
        // Everything but stat fails, the grant included, so the core stays ungranted and the
        // dialog is reached.
        facts.runner.answer = [&](const QString& program, const QStringList&) {
            return program == QLatin1String("/usr/bin/stat") ? listing(false, core) : exited(1);
        };
        auto prompt = std::make_shared<ScriptedPrompt>();
        prompt->answers = { false };
        // Long enough for the checks right after deploy() to run while the dialog is open, and
        // short against the five seconds QTRY_COMPARE waits by default.
        prompt->thinkingTime = std::chrono::milliseconds(200);
        QList<int> quits;
        {
            // Destroyed at the end of this block with the dialog still open, so the pending answer
            // must be handled without the deployment object. The runner, the prompt and the list
            // of quits live outside the block because they may be used until then.
            CoreDeployment deployment(OsKind::MacOS, appData.path(), makeResources(resources),
                                      facts.runner, kMacCoreDir, prompt,
                                      [&](int status) { quits << status; });
            QCOMPARE(QCoro::waitFor(failureOf(deployment.deploy())), QString());
        }
        QCOMPARE(prompt->asked, 1);
        QCOMPARE(quits, QList<int>());
        // Keeps the event loop running until the delayed answer arrives; a plain comparison would
        // give it no chance to.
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
        // The scripted error text has "kvta" without a slash before it, so finding "/kvta" shows
        // that the deployment adds the path of the core to its message.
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
        // Also shows that deploy() does not create the folder it is given.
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
        // Only the marker is replaced, so "<tmp>/not/there" becomes a path below a folder that
        // exists. An empty value and "/proc" pass through unchanged.
        appData.replace(QLatin1String("<tmp>"), tmp.path());
        if (appData == QLatin1String("<read-only>")) {
            appData = tmp.path();
            // Without the write bit the folder can still be entered and listed, but no file can be
            // created in it.
            QFile::setPermissions(appData, QFile::ReadOwner | QFile::ExeOwner);
        }
        FakeSystemFacts facts;
        // Commands all succeed here, so a failure can only come from the folders and files.
        facts.runner.answer = [](const QString&, const QStringList&) { return exited(0); };

        CoreDeployment deployment(OsKind::Linux, appData, root, facts.runner, QString(), nullptr);
        // Stored and not checked yet: the permissions have to be restored first, since a failing
        // check returns at once and QTemporaryDir could then not delete its files.
        const QString failure = QCoro::waitFor(failureOf(deployment.deploy()));
        QFile::setPermissions(tmp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY2(failure.contains(expectedMention), qPrintable(failure));
    }
};

// Runs the tests under a QCoreApplication: the coroutines get their event loop and no display is
// needed. The moc output is included below because the Q_OBJECT class is defined in a source file
// and not in a header.
QTEST_GUILESS_MAIN(TestCoreDeployment)
#include "tst_core_deployment.moc"
