/*
 * Checks the decisions made before a core is started: which program and arguments each system
 * gets, whether a uname answer means ARM, where a macOS bundle keeps its cores, and how the list
 * of shipped digests is read. The tests are mainly Qt data tables: a slot ending in _data adds the
 * rows, and its namesake runs once for each row, fetching the columns by name and type. No core is
 * launched: command lines are compared as values, and uname is answered by a fake runner. The
 * digest check alone opens files, the ones embedded as resources. The slots share constants but no
 * changing state, so each can run by itself.
 */
#include "connection/core/CoreFiles.h"
#include "connection/core/ShippedDigests.h"
#include "support/FakeSystemFacts.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTest>

using namespace kestro;

Q_DECLARE_METATYPE(kestro::OsKind)
Q_DECLARE_METATYPE(kestro::CommandResult)

namespace {

const QString kLinuxAppData = QStringLiteral("/home/u/.local/share/Kestro/Kestro VPN");
const QString kWindowsAppData = QStringLiteral("C:/Users/u/AppData/Roaming/Kestro/Kestro VPN");
const QString kMacCoreDir
    = QStringLiteral("/Applications/Kestro VPN.app/Contents/Resources/assets/core");

// Joins with a forward slash for every system, so the Windows rows expect
// "C:/Users/u/AppData/Roaming/Kestro/Kestro VPN/kvp.exe" and a native backslash would fail the
// comparison.
QString in(const QString& dir, const char* name)
{
    return dir + u'/' + QLatin1String(name);
}

} // namespace

class TestCoreFiles : public QObject
{
    Q_OBJECT
private slots:
    void launchCommand_data()
    {
        QTest::addColumn<OsKind>("os");
        QTest::addColumn<bool>("tunnel");
        QTest::addColumn<bool>("arm");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");

        const QString& app = kLinuxAppData;
        const QString& win = kWindowsAppData;
        const QString& mac = kMacCoreDir;
        const QStringList proxy { QStringLiteral("run") };
        // The folder given to -D is also the one the program is in. It holds a space and must
        // still arrive as a single list element, unquoted.
        const auto tunnel = [](const QString& dir) {
            return QStringList { QStringLiteral("-D"), dir, QStringLiteral("run"),
                                 QStringLiteral("-c"), QStringLiteral("stdin") };
        };

        QTest::newRow("windows proxy")
            << OsKind::Windows << false << false << in(win, "kvp.exe") << proxy;
        QTest::newRow("windows tunnel")
            << OsKind::Windows << true << false << in(win, "kvt.exe") << tunnel(win);
        QTest::newRow("linux proxy") << OsKind::Linux << false << false << in(app, "kvp") << proxy;
        QTest::newRow("linux tunnel")
            << OsKind::Linux << true << false << in(app, "kvt") << tunnel(app);
        // The architecture only picks a file on macOS.
        QTest::newRow("linux tunnel, arm")
            << OsKind::Linux << true << true << in(app, "kvt") << tunnel(app);
        QTest::newRow("windows proxy, arm")
            << OsKind::Windows << false << true << in(win, "kvp.exe") << proxy;
        // macOS runs the cores from the bundle and points the tunnel there.
        QTest::newRow("macos proxy arm")
            << OsKind::MacOS << false << true << in(mac, "kvpa") << proxy;
        // On macOS the flag picks the last letter of the file name: true gives kvpa and kvta,
        // false gives kvpx and kvtx.
        QTest::newRow("macos proxy x86")
            << OsKind::MacOS << false << false << in(mac, "kvpx") << proxy;
        QTest::newRow("macos tunnel arm")
            << OsKind::MacOS << true << true << in(mac, "kvta") << tunnel(mac);
        QTest::newRow("macos tunnel x86")
            << OsKind::MacOS << true << false << in(mac, "kvtx") << tunnel(mac);
    }
    void launchCommand()
    {
        QFETCH(OsKind, os);
        QFETCH(bool, tunnel);
        QFETCH(bool, arm);
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        // The macOS rows are handed the Linux data folder too. Their expected paths lie in the
        // bundle, so a result built on the data folder would fail.
        const QString& app = os == OsKind::Windows ? kWindowsAppData : kLinuxAppData;

        const CoreCommand command = CoreFiles::launchCommand(os, tunnel, app, kMacCoreDir, arm);
        QCOMPARE(command.program, program);
        QCOMPARE(command.arguments, arguments);
    }

    void isArmMachine_data()
    {
        QTest::addColumn<QString>("uname");
        QTest::addColumn<bool>("arm");
        for (const char* name :
             { "arm", "arm64", "aarch64", "aarch64_be", "armv7l", "armv8b", "armv8l" })
            QTest::newRow(name) << QString::fromLatin1(name) << true;
        // Blanks around the answer are dropped before it is compared, since uname ends its output
        // with a newline.
        QTest::newRow("uname's trailing newline") << QStringLiteral("arm64\n") << true;
        QTest::newRow("surrounding blanks") << QStringLiteral("  aarch64 \r\n") << true;
        QTest::newRow("x86_64") << QStringLiteral("x86_64\n") << false;
        QTest::newRow("i386") << QStringLiteral("i386") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("other case") << QStringLiteral("ARM64") << false;
        // The names are matched whole, not by their beginning: armv7l above counts as ARM, while
        // armv6l and arm64e do not.
        QTest::newRow("arm prefix only") << QStringLiteral("armv6l") << false;
        QTest::newRow("arm64e") << QStringLiteral("arm64e") << false;
        QTest::newRow("two words") << QStringLiteral("arm64 x86_64") << false;
    }
    void isArmMachine()
    {
        QFETCH(QString, uname);
        QFETCH(bool, arm);
        QCOMPARE(CoreFiles::isArmMachine(uname), arm);
    }

    void queryArmMachine_data()
    {
        QTest::addColumn<CommandResult>("uname");
        QTest::addColumn<bool>("arm");
        QTest::newRow("arm64") << CommandResult { true, 0, "arm64\n", {} } << true;
        QTest::newRow("x86_64") << CommandResult { true, 0, "x86_64\n", {} } << false;
        // The output does say arm64, so only the exit code 1 can make this row false: the output
        // of a failed command must not be believed.
        QTest::newRow("uname fails") << CommandResult { true, 1, "arm64\n", "error" } << false;
        QTest::newRow("no uname") << CommandResult {} << false;
    }
    void queryArmMachine()
    {
        QFETCH(CommandResult, uname);
        QFETCH(bool, arm);
        test::FakeSystemFacts facts;
        // The fake gives the same answer whatever it is asked, so the check of the recorded calls
        // is what proves that "uname -m" was run, and run just once.
        facts.runner.answer = [&](const QString&, const QStringList&) { return uname; };
        QCOMPARE(QCoro::waitFor(CoreFiles::queryArmMachine(facts.runner)), arm);
        QCOMPARE(facts.runner.calls,
                 (QList<QStringList> { { QStringLiteral("uname"), QStringLiteral("-m") } }));
    }

    void macCoreDirectory_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("coreDir");
        QTest::newRow("plain") << QStringLiteral("/Applications/Kestro.app/Contents/MacOS/Kestro")
                               << QStringLiteral(
                                      "/Applications/Kestro.app/Contents/Resources/assets/core");
        // The last two parts of the path, MacOS and the program's name, give way to
        // Resources/assets/core. Spaces pass through unescaped.
        QTest::newRow("spaces")
            << QStringLiteral("/Users/Jo Doe/My Apps/Kestro VPN.app/Contents/MacOS/Kestro VPN")
            << QStringLiteral(
                   "/Users/Jo Doe/My Apps/Kestro VPN.app/Contents/Resources/assets/core");
    }
    void macCoreDirectory()
    {
        QFETCH(QString, executable);
        QFETCH(QString, coreDir);
        QCOMPARE(CoreFiles::macCoreDirectory(executable), coreDir);
    }

    // The digests the build shipped are those of the files it embedded: a
    // stale one would keep an old core in place at every start.
    void shippedDigestsMatchTheEmbeddedFiles()
    {
        const ShippedDigests digests = ShippedDigests::read(CoreFiles::kResourceRoot);
        // These names are relative to the resource root and serve twice: as the path to open and
        // as the key in the digest list, so both must be spelled alike.
        QStringList resources = CoreFiles::dataFileNames();
        for (const QString& name : CoreFiles::copiedExecutableNames(OsKind::Linux))
            resources << CoreFiles::executableResourcePath(OsKind::Linux, name);
        // The equal count catches a digest left behind for a file that is no longer embedded; the
        // loop catches a file whose digest is missing or different.
        QCOMPARE(digests.size(), resources.size());
        for (const QString& resource : std::as_const(resources)) {
            QFile shipped(CoreFiles::kResourceRoot + u'/' + resource);
            QVERIFY2(shipped.open(QIODevice::ReadOnly), qPrintable(resource));
            QCryptographicHash hash(QCryptographicHash::Sha256);
            QVERIFY(hash.addData(&shipped));
            QCOMPARE(digests.digestOf(resource), hash.result().toHex());
        }
    }

    void shippedDigestLines_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("known");
        // A SHA-256 digest is 64 hex digits, and both letters are valid ones, so these pass as
        // well-formed digests.
        const QByteArray a(64, 'a'), b(64, 'b');
        QTest::newRow("sha256sum's lines")
            << a + "  geoip.dat\n" + b + "  linux/kvp\n"
            << QStringList { QStringLiteral("geoip.dat"), QStringLiteral("linux/kvp") };
        // Four lines fail in turn: one space instead of two, upper-case digits, 63 digits, and no
        // digest at all. The good line comes last to show that reading goes on after a bad one.
        QTest::newRow("a bad line is passed over") << a + " geoip.dat\n" + a.toUpper()
                + "  geosite.dat\n" + a.left(63) + "  geoip.db\nnoise\n" + b
                + "  linux/kvp\n" << QStringList { QStringLiteral("linux/kvp") };
        QTest::newRow("two digests for one file: neither")
            << a + "  geoip.dat\n" + b + "  geoip.dat\n" + a + "  linux/kvp\n"
            << QStringList { QStringLiteral("linux/kvp") };
    }
    void shippedDigestLines()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, known);
        const ShippedDigests digests = ShippedDigests::parse(text);
        // The count shows that nothing else was kept. Keeping either of the two geoip.dat digests,
        // for example, would give 2 here instead of 1.
        QCOMPARE(digests.size(), known.size());
        for (const QString& name : std::as_const(known))
            QCOMPARE(digests.digestOf(name).size(), 64);
    }
};

// Creates a QCoreApplication without needing a display. The .moc file has to be included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCoreFiles)
#include "tst_core_files.moc"
