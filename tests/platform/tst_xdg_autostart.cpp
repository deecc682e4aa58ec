/*
 * Exercises the autostart entry that a Linux desktop reads at login: where it lives, how it is
 * switched on and off, and how the program path is written into its Exec line. The tests share one
 * temporary folder, reached either through XDG_CONFIG_HOME or by passing a folder to the
 * constructor. Files left by one test are still there for the next, so a test that needs a fresh
 * place picks its own subfolder.
 */
#include "platform/linux/XdgAutostart.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace kestro;
using namespace Qt::StringLiterals;

namespace {

const QString kAppId = u"test.kestro.Client"_s;

// A file that can't be opened reads as empty, just like an empty one, so a check on the contents
// fails in both cases.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

Q_DECLARE_METATYPE(OsKind)

class XdgAutostartTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and each data row. Without a valid folder, m_home.path()
    // would be empty and paths such as "/cfg" would land in the file system's root.
    void init() { QVERIFY(m_home.isValid()); }

    // Runs even after a failed check has left a test early, so the variable can't leak into the
    // next one.
    void cleanup() { qunsetenv("XDG_CONFIG_HOME"); }

    void folderFollowsXdgConfigHome()
    {
        // The environment holds bytes, so the path is encoded the way Qt encodes file names.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path() + u"/cfg"_s));
        QCOMPARE(XdgAutostart::userConfigHome(), m_home.path() + u"/cfg"_s);
        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(XdgAutostart::userConfigHome(), QDir::homePath() + u"/.config"_s);
    }

    void onlyLinuxHasOne_data()
    {
        QTest::addColumn<OsKind>("os");
        QTest::addColumn<bool>("offered");
        QTest::newRow("Linux") << OsKind::Linux << true;
        QTest::newRow("macOS") << OsKind::MacOS << false;
        QTest::newRow("Windows") << OsKind::Windows << false;
    }
    void onlyLinuxHasOne()
    {
        QFETCH(OsKind, os);
        QFETCH(bool, offered);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path()));
        const std::optional<XdgAutostart> autostart = XdgAutostart::forThisClient(os, kAppId);
        QCOMPARE(autostart.has_value(), offered);
        if (autostart)
            QCOMPARE(autostart->filePath(),
                     m_home.path() + u"/autostart/"_s + kAppId + u".desktop"_s);
    }

    void switchesOnAndOff()
    {
        // A subfolder that no other test uses, so that the entry and its folder really are absent
        // at first.
        const XdgAutostart autostart(kAppId, u"/usr/bin/kestro"_s, m_home.path() + u"/new"_s);
        QVERIFY(!autostart.isEnabled()); // off by default: no folder yet
        QVERIFY(autostart.setEnabled(false)); // nothing to remove is no failure

        QVERIFY(autostart.setEnabled(true));
        QVERIFY(autostart.isEnabled());
        // The newlines on both sides pin the whole line: a TryExec key or an extra argument would
        // not match.
        QVERIFY(readAll(autostart.filePath()).contains("\nExec=/usr/bin/kestro\n"));
        QVERIFY(autostart.setEnabled(true)); // again: rewritten, still on

        QVERIFY(autostart.setEnabled(false));
        QVERIFY(!autostart.isEnabled());
        // Switching off deletes the file rather than marking it hidden.
        QVERIFY(!QFile::exists(autostart.filePath()));
    }

    // A desktop's start-up tool may switch an entry off by hiding it.
    void aHiddenEntryIsOff()
    {
        const XdgAutostart autostart(kAppId, u"/usr/bin/kestro"_s, m_home.path());
        QVERIFY(autostart.setEnabled(true));
        QFile file(autostart.filePath());
        // Appending works only while the entry ends with a newline and its main group comes last;
        // otherwise the key would join another line or group.
        QVERIFY(file.open(QIODevice::Append));
        file.write("Hidden=true\n");
        file.close();
        QVERIFY(!autostart.isEnabled());
        // The file already exists at this point, so switching on must rewrite it and not stop at
        // finding it.
        QVERIFY(autostart.setEnabled(true));
        QVERIFY(autostart.isEnabled());
    }

    void anUnwritableFolderFails()
    {
        // The configuration folder is a file: nothing can be made under it.
        const QString blocked = m_home.path() + u"/file"_s;
        QFile file(blocked);
        // Opening for writing is enough to create the empty file that stands in the way.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const XdgAutostart autostart(kAppId, u"/usr/bin/kestro"_s, blocked);
        QVERIFY(!autostart.setEnabled(true));
        QVERIFY(!autostart.isEnabled());
    }

    // Install paths with characters the Exec key gives a meaning to.
    void programIsQuotedForExec_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QByteArray>("exec");
        QTest::newRow("plain") << u"/usr/bin/kestro"_s << QByteArray("Exec=/usr/bin/kestro");
        QTest::newRow("space") << u"/opt/Kestro VPN/kestro"_s
                               << QByteArray("Exec=\"/opt/Kestro VPN/kestro\"");
        // Two layers of escaping. The literal puts two backslashes before the dollar sign in the
        // file: reading the value as a string turns them into one, and the Exec quoting rules then
        // read backslash and dollar as a plain dollar.
        QTest::newRow("dollar") << u"/home/a$b/kestro"_s
                                << QByteArray("Exec=\"/home/a\\\\$b/kestro\"");
        QTest::newRow("quote") << u"/home/a\"b/kestro"_s
                               << QByteArray("Exec=\"/home/a\\\\\"b/kestro\"");
        // A per cent sign starts a field code in Exec, so it is doubled; it needs no quotes.
        QTest::newRow("per cent") << u"/opt/100%/kestro"_s << QByteArray("Exec=/opt/100%%/kestro");
        // The entry is UTF-8, where ö is the two bytes c3 b6.
        QTest::newRow("non-ASCII")
            << u"/home/jörg/kestro"_s << QByteArray("Exec=/home/j\xc3\xb6rg/kestro");
    }
    void programIsQuotedForExec()
    {
        QFETCH(QString, program);
        QFETCH(QByteArray, exec);
        const QByteArray entry = XdgAutostart::entryText(program);
        // Splitting into lines demands an exact match of the whole Exec line.
        QVERIFY2(entry.split('\n').contains(exec), entry.constData());

        // And the desktop's own validator agrees.
        const QString validator = QStandardPaths::findExecutable(u"desktop-file-validate"_s);
        // The comparison above has already run, so a machine without the tool loses only this
        // second check.
        if (validator.isEmpty())
            QSKIP("desktop-file-validate is not installed");
        const QString path = m_home.path() + u"/entry.desktop"_s;
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(entry);
        file.close();
        QProcess validate;
        validate.start(validator, { path });
        // The exit code means something only once the process has ended; a failed start or a
        // timeout stops the test here.
        QVERIFY(validate.waitForFinished());
        QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());
    }

private:
    // Lives as long as the test object and deletes its contents when destroyed.
    QTemporaryDir m_home;
};

QTEST_GUILESS_MAIN(XdgAutostartTest)
#include "tst_xdg_autostart.moc"
