// The diagnostics file: what is redacted and where, the rotation at its cap,
// and a disk that refuses the writes.
#include "shared/DebugLog.h"
#include "shared/DebugLogFile.h"
#include "shared/LogRedaction.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestro;
using namespace Qt::StringLiterals;

namespace {

// "2026-12-16T16:23:49.123Z " before each line on disk.
constexpr int kStampBytes = 25;

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The lines of a file without their time stamps.
QStringList linesOf(const QString& path)
{
    QStringList lines;
    for (const QByteArray& line : contentOf(path).split('\n')) {
        if (!line.isEmpty())
            lines << QString::fromUtf8(line.mid(kStampBytes));
    }
    return lines;
}

uint modeOf(const QString& path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

void setMode(const QString& path, uint mode)
{
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode) == 0);
}

// Another user's ownership, which tests (run as root) can hand out.
constexpr uid_t kOtherUser = 65534;

// What stands where the log folder or file goes before the first line.
enum class Before { Nothing, Mode, OtherOwner, Link };

// The umask the client is usually started with: new entries come out
// group- and world-readable unless they are made private on purpose.
class UsualUmask
{
public:
    UsualUmask()
        : m_old(::umask(022))
    {
    }
    ~UsualUmask() { ::umask(m_old); }
    UsualUmask(const UsualUmask&) = delete;
    UsualUmask& operator=(const UsualUmask&) = delete;

private:
    mode_t m_old;
};

} // namespace

Q_DECLARE_METATYPE(Before)

class TestDebugLogFile : public QObject
{
    Q_OBJECT
private slots:
    void redaction_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("token in an Authorization header")
            << u"GET /api/v1/user/info Authorization: eyJhbGci.eyJ1aWQiOjV9.c2ln"_s
            << u"GET /api/v1/user/info Authorization: [redacted]"_s;
        QTest::newRow("Bearer token, header in lower case")
            << u"authorization: Bearer abc123"_s << u"authorization: [redacted]"_s;
        QTest::newRow("headers dumped as JSON")
            << u"{\"Authorization\":\"abc123\",\"User-Agent\":\"kestro\"}"_s
            << u"{\"Authorization\":\"[redacted]\",\"User-Agent\":\"kestro\"}"_s;
        QTest::newRow("token in a URL query")
            << u"https://api.example/api/v1/user/info?token=abc123&t=1700000000"_s
            << u"https://api.example/api/v1/user/info?token=[redacted]&t=1700000000"_s;
        QTest::newRow("token last in the query")
            << u"GET /lines?lang=en&access_token=abc%2B123 failed"_s
            << u"GET /lines?lang=en&access_token=[redacted] failed"_s;
        QTest::newRow("token in a JSON answer, escaped quote inside")
            << u"{\"code\":200,\"entities\":{\"token\":\"ab\\\"c\",\"uid\":5}}"_s
            << u"{\"code\":200,\"entities\":{\"token\":\"[redacted]\",\"uid\":5}}"_s;
        QTest::newRow("password and e-mail in a JSON body")
            << u"{\"email\":\"jane@example.com\",\"password\":\"hunter2\"}"_s
            << u"{\"email\":\"[e-mail]\",\"password\":\"[redacted]\"}"_s;
        QTest::newRow("both passwords of a sign-up, spaced")
            << u"{\"password\" : \"a b\", \"password2\": \"a b\", \"invite_code\": \"K7\"}"_s
            << u"{\"password\" : \"[redacted]\", \"password2\": \"[redacted]\", \"invite_code\": \"K7\"}"_s;
        QTest::newRow("password in a form body, e-mail percent-encoded")
            << u"email=jane%40example.com&password=hunter2&code=1234"_s
            << u"email=[redacted]&password=[redacted]&code=1234"_s;
        QTest::newRow("e-mail address in free text")
            << u"sign-in failed for Jane.Doe+vpn@mail.example.org (E10002)"_s
            << u"sign-in failed for [e-mail] (E10002)"_s;
        QTest::newRow("percent-encoded e-mail elsewhere in a URL")
            << u"/reset?step=2&to=jane%40example.com"_s << u"/reset?step=2&to=[e-mail]"_s;
        QTest::newRow("two addresses")
            << u"a@b.co and c@d.example.net"_s << u"[e-mail] and [e-mail]"_s;
        QTest::newRow("a line about the token, without it, stays")
            << u"start-up token refresh ended: timeout"_s
            << u"start-up token refresh ended: timeout"_s;
        QTest::newRow("an ordinary line stays")
            << u"core given up: not listening after 5000 ms (127.0.0.1:10809)"_s
            << u"core given up: not listening after 5000 ms (127.0.0.1:10809)"_s;

        // JSON inside a JSON string: a configuration or a request body
        // carried as text, its quotes escaped once per level.
        QTest::newRow("escaped JSON password")
            << uR"({\"password\":\"x\"})"_s << uR"({\"password\":\"[redacted]\"})"_s;
        QTest::newRow("escaped JSON, spaced, escaped quote inside the value")
            << u"{\"body\":\"{\\\"token\\\" : \\\"ab\\\\\\\"c\\\", \\\"uid\\\":5}\"}"_s
            << u"{\"body\":\"{\\\"token\\\" : \\\"[redacted]\\\", \\\"uid\\\":5}\"}"_s;
        QTest::newRow("escaped twice")
            << uR"({\"a\":\"{\\\"password\\\":\\\"x y\\\",\\\"n\\\":1}\"})"_s
            << uR"({\"a\":\"{\\\"password\\\":\\\"[redacted]\\\",\\\"n\\\":1}\"})"_s;
        QTest::newRow("escaped JSON, empty value")
            << uR"(\"password\":\"\",\"next\":\"kept\")"_s
            << uR"(\"password\":\"[redacted]\",\"next\":\"kept\")"_s;
        QTest::newRow("escaped headers")
            << uR"({\"Authorization\":\"Bearer x\",\"Cookie\":\"s=1\",\"Accept\":\"text/plain\"})"_s
            << uR"({\"Authorization\":\"[redacted]\",\"Cookie\":\"[redacted]\",\"Accept\":\"text/plain\"})"_s;

        // A piece of output that ends inside a value (the core's output
        // arrives in pieces) is redacted to its end.
        QTest::newRow("value cut off by the end of the line")
            << u"{\"password\":\"hunt"_s << u"{\"password\":\"[redacted]"_s;
        QTest::newRow("value cut off after a backslash")
            << u"{\"token\":\"ab\\"_s << u"{\"token\":\"[redacted]"_s;
        QTest::newRow("escaped value cut off, across a line break")
            << u"{\\\"id\\\":\\\"b831\nc-6324"_s << u"{\\\"id\\\":\\\"[redacted]"_s;

        // Credential headers besides Authorization.
        QTest::newRow("Cookie header")
            << u"Cookie: session=abc; theme=dark"_s << u"Cookie: [redacted]"_s;
        QTest::newRow("Set-Cookie header, lower case")
            << u"set-cookie: sid=abc; Path=/; HttpOnly"_s << u"set-cookie: [redacted]"_s;
        QTest::newRow("X-...-Token and X-Api-Key headers as JSON")
            << u"{\"X-Auth-Token\":\"abc\",\"x-api-key\":\"k1\",\"X-Request-Id\":\"r9\"}"_s
            << u"{\"X-Auth-Token\":\"[redacted]\",\"x-api-key\":\"[redacted]\",\"X-Request-Id\":\"r9\"}"_s;
        QTest::newRow("Proxy-Authorization header")
            << u"Proxy-Authorization: Basic dTpw"_s << u"Proxy-Authorization: [redacted]"_s;

        // The core configuration: the line's user id and the server.
        QTest::newRow("core configuration")
            << uR"({"vnext":[{"address":"198.51.100.7","port":443,"users":[{"id":"b831381d-6324-4d53-ad4f-8cda48b30811","alterId":0}]}]})"_s
            << uR"({"vnext":[{"address":"[redacted]","port":443,"users":[{"id":"[redacted]","alterId":0}]}]})"_s;
        QTest::newRow("core configuration inside a JSON string")
            << u"{\"config\":\"{\\\"servers\\\":[{\\\"address\\\":\\\"vpn.example.net\\\",\\\"password\\\":\\\"p\\\"}]}\"}"_s
            << u"{\"config\":\"{\\\"servers\\\":[{\\\"address\\\":\\\"[redacted]\\\",\\\"password\\\":\\\"[redacted]\\\"}]}\"}"_s;
        // What other protocols and the cores' local accounts call their
        // credentials.
        QTest::newRow("SOCKS and HTTP accounts")
            << uR"({"accounts":[{"user":"u1","pass":"s3cret"}],"auth":"password"})"_s
            << uR"({"accounts":[{"user":"u1","pass":"[redacted]"}],"auth":"[redacted]"})"_s;
        QTest::newRow("WireGuard keys")
            << uR"({"secretKey":"aGk=","peers":[{"publicKey":"cHU=","preSharedKey":"cHM="}]})"_s
            << uR"({"secretKey":"[redacted]","peers":[{"publicKey":"cHU=","preSharedKey":"[redacted]"}]})"_s;
        QTest::newRow("private key, uuid, client secret, any spelling")
            << uR"({"private_key":"k","UUID":"b831","client_secret":"c","Auth":"a"})"_s
            << uR"({"private_key":"[redacted]","UUID":"[redacted]","client_secret":"[redacted]","Auth":"[redacted]"})"_s;
        QTest::newRow("account password as a parameter and escaped")
            << u"socks://u1@host?pass=s3cret&x=1 {\\\"pass\\\":\\\"s3cret\\\"}"_s
            << u"socks://u1@host?pass=[redacted]&x=1 {\\\"pass\\\":\\\"[redacted]\\\"}"_s;
        QTest::newRow("names that merely contain pass, auth or key stay")
            << uR"({"passenger":"p","author":"a","keyword":"k","publicKey":"cHU="})"_s
            << uR"({"passenger":"p","author":"a","keyword":"k","publicKey":"cHU="})"_s;
        QTest::newRow("a numeric id and other names with id stay")
            << uR"({"id":12,"uid":"u7","name":"Tokyo","valid":"yes"})"_s
            << uR"({"id":12,"uid":"u7","name":"Tokyo","valid":"yes"})"_s;
        QTest::newRow("the words address and id in a sentence stay")
            << u"the address is in use; id lookup failed"_s
            << u"the address is in use; id lookup failed"_s;

        // Signed links and requests.
        QTest::newRow("S3 signed link")
            << u"GET https://b.example/f.zip?X-Amz-Expires=300&X-Amz-Security-Token=t0k&X-Amz-Signature=ab12&x=1"_s
            << u"GET https://b.example/f.zip?X-Amz-Expires=300&X-Amz-Security-Token=[redacted]&X-Amz-Signature=[redacted]&x=1"_s;
        QTest::newRow("sig, signature and the API's sign")
            << u"/dl?sig=aa%2Bb&Signature=cc&sign=dd#top"_s
            << u"/dl?sig=[redacted]&Signature=[redacted]&sign=[redacted]#top"_s;
        QTest::newRow("signed link inside a JSON string keeps its quote")
            << u"{\\\"url\\\":\\\"https://c.example/a?X-Goog-Signature=ee\\\"}"_s
            << u"{\\\"url\\\":\\\"https://c.example/a?X-Goog-Signature=[redacted]\\\"}"_s;
        QTest::newRow("names that merely contain sig stay")
            << u"/page?design=blue&signal=3&assign=me"_s
            << u"/page?design=blue&signal=3&assign=me"_s;
    }
    void redaction()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QCOMPARE(redactSecrets(line), expected);
    }

    // What debugLog writes reaches the installed file redacted, and only
    // while it is installed; nothing is made on disk before the first line.
    void debugLogWritesTheInstalledFileRedacted()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(u"logs"_s);
        DebugLogFile file(folder);
        QVERIFY(!QFileInfo::exists(folder));
        installDebugLogFile(&file);
        debugLog(lcHttp(), u"request ?token=s3cret for a@b.co"_s);
        installDebugLogFile(nullptr);
        debugLog(lcHttp(), u"after"_s);
        QCOMPARE(linesOf(file.pathOf(0)),
                 QStringList { u"request ?token=[redacted] for [e-mail]"_s });
        const QByteArray raw = contentOf(file.pathOf(0));
        QVERIFY(!raw.contains("s3cret"));
        // The stamp is the UTC time.
        QVERIFY(
            QDateTime::fromString(QString::fromUtf8(raw.left(kStampBytes - 1)), Qt::ISODateWithMs)
                .isValid());
    }

    // Standard output, which a desktop session keeps in its journal, gets
    // the line redacted too.
    void debugLogWritesStandardOutputRedacted()
    {
        QTemporaryDir dir;
        QFile captured(dir.filePath(u"stdout"_s));
        QVERIFY(captured.open(QIODevice::ReadWrite));
        std::fflush(stdout);
        const int saved = ::dup(STDOUT_FILENO);
        QVERIFY(saved >= 0);
        ::dup2(captured.handle(), STDOUT_FILENO);
        debugLog(lcHttp(),
                 u"core says {\"id\":\"8cda48b3-0811\",\"pass\":\"hunter2\"} for a@b.co"_s);
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        const QByteArray written = contentOf(captured.fileName());
        QVERIFY2(!written.contains("8cda48b3") && !written.contains("hunter2")
                     && !written.contains("a@b.co"),
                 written.constData());
        QVERIFY(written.contains("core says"));
    }

    // Four 50-byte lines fill a 200-byte file; the fifth starts the next and
    // the oldest file goes once three are kept.
    void rotationAtTheCap()
    {
        QTemporaryDir dir;
        DebugLogFile file(dir.path(), { 200, 3 });
        const auto line = [](int n) {
            return u"line %1 "_s.arg(n, 2, 10, QChar(u'0')).leftJustified(49 - kStampBytes, u'.');
        };
        for (int n = 1; n <= 4; ++n)
            file.write(line(n));
        QCOMPARE(QFileInfo(file.pathOf(0)).size(), 200);
        QVERIFY(!QFileInfo::exists(file.pathOf(1)));

        file.write(line(5));
        QCOMPARE(QFileInfo(file.pathOf(0)).size(), 50);
        QCOMPARE(linesOf(file.pathOf(1)), (QStringList { line(1), line(2), line(3), line(4) }));

        for (int n = 6; n <= 13; ++n)
            file.write(line(n));
        QCOMPARE(linesOf(file.pathOf(0)), QStringList { line(13) });
        QCOMPARE(linesOf(file.pathOf(1)), (QStringList { line(9), line(10), line(11), line(12) }));
        QCOMPARE(linesOf(file.pathOf(2)), (QStringList { line(5), line(6), line(7), line(8) }));
        QVERIFY(!QFileInfo::exists(file.pathOf(3)));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 3);
        for (int index = 0; index < 3; ++index)
            QVERIFY(QFileInfo(file.pathOf(index)).size() <= 200);

        // A line longer than a whole file is cut, not written past the cap.
        file.write(QString(500, u'x'));
        QCOMPARE(QFileInfo(file.pathOf(0)).size(), 200);
        QVERIFY(contentOf(file.pathOf(0)).endsWith("x\n"));
    }

    // A client started again appends to its file and keeps counting from its size.
    void anExistingFileIsContinued()
    {
        QTemporaryDir dir;
        {
            DebugLogFile first(dir.path(), { 120, 2 });
            first.write(u"first run"_s);
        }
        DebugLogFile second(dir.path(), { 120, 2 });
        second.write(u"second run"_s);
        QCOMPARE(linesOf(second.pathOf(0)), (QStringList { u"first run"_s, u"second run"_s }));
        second.write(QString(80, u'y'));
        QCOMPARE(linesOf(second.pathOf(1)), (QStringList { u"first run"_s, u"second run"_s }));
    }

    // The folder is the user's alone and the file readable by the user
    // only, whatever the umask and whatever an older client left there; an
    // entry that cannot be made private is not written into.
    void modes_data()
    {
        QTest::addColumn<Before>("folderBefore");
        QTest::addColumn<uint>("folderMode");
        QTest::addColumn<Before>("fileBefore");
        QTest::addColumn<uint>("fileMode");
        QTest::addColumn<bool>("written");
        const uint none = 0;
        QTest::newRow("nothing yet") << Before::Nothing << none << Before::Nothing << none << true;
        QTest::newRow("an older folder and file")
            << Before::Mode << 0755u << Before::Mode << 0644u << true;
        QTest::newRow("world-writable folder, group-writable file")
            << Before::Mode << 0777u << Before::Mode << 0660u << true;
        QTest::newRow("folder the user cannot enter, read-only file")
            << Before::Mode << 0500u << Before::Mode << 0400u << true;
        QTest::newRow("folder already private, looser file")
            << Before::Mode << 0700u << Before::Mode << 0604u << true;
        QTest::newRow("folder of another user")
            << Before::OtherOwner << 0700u << Before::Nothing << none << false;
        QTest::newRow("file of another user")
            << Before::Mode << 0755u << Before::OtherOwner << 0644u << false;
        QTest::newRow("folder is a link to another folder")
            << Before::Link << 0755u << Before::Nothing << none << false;
    }
    void modes()
    {
        QFETCH(Before, folderBefore);
        QFETCH(uint, folderMode);
        QFETCH(Before, fileBefore);
        QFETCH(uint, fileMode);
        QFETCH(bool, written);
        if ((folderBefore == Before::OtherOwner || fileBefore == Before::OtherOwner)
            && ::geteuid() != 0)
            QSKIP("needs root to give the entry to another user");
        const UsualUmask umask;
        QTemporaryDir dir;
        const QString folder = dir.filePath(u"data/logs"_s);
        const QString target = dir.filePath(u"elsewhere"_s);
        const QString file = folder + u"/kestro.log"_s;
        if (folderBefore == Before::Link) {
            QVERIFY(QDir().mkpath(target));
            QVERIFY(QDir().mkpath(dir.filePath(u"data"_s)));
            QVERIFY(QFile::link(target, folder));
            setMode(target, folderMode);
        } else if (folderBefore != Before::Nothing) {
            QVERIFY(QDir().mkpath(folder));
            if (fileBefore != Before::Nothing) {
                QFile old(file);
                QVERIFY(old.open(QIODevice::WriteOnly));
                old.write("older line\n");
                old.close();
                setMode(file, fileMode);
                if (fileBefore == Before::OtherOwner)
                    QVERIFY(::chown(QFile::encodeName(file).constData(), kOtherUser, kOtherUser)
                            == 0);
            }
            setMode(folder, folderMode);
            if (folderBefore == Before::OtherOwner)
                QVERIFY(::chown(QFile::encodeName(folder).constData(), kOtherUser, kOtherUser)
                        == 0);
        }

        DebugLogFile log(folder);
        log.write(u"new line"_s);

        if (!written) {
            QVERIFY(!contentOf(file).contains("new line"));
            QVERIFY(!QFileInfo::exists(target + u"/kestro.log"_s));
            return;
        }
        QCOMPARE(modeOf(folder), 0700u);
        QCOMPARE(modeOf(file), 0600u);
        QVERIFY(linesOf(file).contains(u"new line"_s));
        if (fileBefore != Before::Nothing)
            QVERIFY(contentOf(file).startsWith("older line\n"));
        // The parent is the client's data folder, not the log's to narrow.
        QCOMPARE(modeOf(dir.filePath(u"data"_s)), 0755u);
    }

    // Each open checks again: a file and folder loosened while the client
    // ran are made private at the next file the rotation starts, and the
    // rotated files keep the mode they were written with.
    void modesAreCheckedAtEveryOpen()
    {
        const UsualUmask umask;
        QTemporaryDir dir;
        const QString folder = dir.filePath(u"logs"_s);
        DebugLogFile log(folder, { 100, 3 });
        log.write(QString(60, u'a'));
        setMode(folder, 0755);
        setMode(log.pathOf(0), 0644);
        log.write(QString(60, u'b'));
        QCOMPARE(modeOf(folder), 0700u);
        QCOMPARE(modeOf(log.pathOf(0)), 0600u);
        QCOMPARE(modeOf(log.pathOf(1)), 0644u);
        log.write(QString(60, u'c'));
        QCOMPARE(modeOf(log.pathOf(1)), 0600u);
        QCOMPARE(linesOf(log.pathOf(0)), QStringList { QString(60, u'c') });
    }

    // An older file that cannot be removed (a directory stands at its name;
    // tests run as root, so modes do not stop a removal) never costs the
    // newest lines: an older file gives way instead, or the current file
    // grows past its cap when there is no older one to give way.
    void rotationKeepsTheNewestLines_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("blocked");
        QTest::newRow("oldest of three blocked") << 3 << 2;
        QTest::newRow("middle of three blocked") << 3 << 1;
        QTest::newRow("only older of two blocked") << 2 << 1;
        QTest::newRow("four kept, oldest blocked") << 4 << 3;
    }
    void rotationKeepsTheNewestLines()
    {
        QFETCH(int, files);
        QFETCH(int, blocked);
        QTemporaryDir dir;
        DebugLogFile log(dir.path(), { 100, files });
        QVERIFY(QDir().mkpath(log.pathOf(blocked) + u"/inside"_s));
        QStringList written;
        for (int n = 1; n <= 12; ++n) {
            written
                << u"line %1 "_s.arg(n, 2, 10, QChar(u'0')).leftJustified(49 - kStampBytes, u'.');
            log.write(written.last());
        }
        // Every file still there, oldest first, ends with the newest lines.
        QStringList kept;
        for (int index = files - 1; index >= 0; --index) {
            if (QFileInfo(log.pathOf(index)).isFile())
                kept << linesOf(log.pathOf(index));
        }
        QVERIFY2(kept.size() >= 3, qPrintable(kept.join(u'|')));
        QCOMPARE(kept, written.mid(written.size() - kept.size()));
        QVERIFY(QFileInfo(dir.filePath(u"kestro.log"_s)).isFile());
        // The directory is left as it was found.
        QVERIFY(QFileInfo::exists(log.pathOf(blocked) + u"/inside"_s)
                || QFileInfo::exists(log.pathOf(blocked + 1) + u"/inside"_s));
    }

    // A full disk (/dev/full answers every write with ENOSPC) and a folder
    // that cannot be made: the lines are dropped, quickly, without a crash,
    // and standard output still gets them.
    void refusedWritesAreDroppedQuickly_data()
    {
        QTest::addColumn<bool>("fullDisk");
        QTest::newRow("full disk") << true;
        QTest::newRow("folder cannot be made") << false;
    }
    void refusedWritesAreDroppedQuickly()
    {
        QFETCH(bool, fullDisk);
        QTemporaryDir dir;
        QString folder = dir.path();
        if (fullDisk) {
            if (!QFileInfo(u"/dev/full"_s).exists())
                QSKIP("needs /dev/full");
            QVERIFY(QFile::link(u"/dev/full"_s, dir.filePath(u"kestro.log"_s)));
        } else {
            QFile blocker(dir.filePath(u"file"_s));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            folder = dir.filePath(u"file/logs"_s);
        }
        DebugLogFile file(folder, { 1024, 2 });
        installDebugLogFile(&file);
        QElapsedTimer timer;
        timer.start();
        for (int n = 0; n < 300; ++n)
            debugLog(lcApp(), u"line %1 with some length to it"_s.arg(n));
        installDebugLogFile(nullptr);
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!QFileInfo::exists(file.pathOf(1)));
    }
};

QTEST_GUILESS_MAIN(TestDebugLogFile)
#include "tst_debug_log_file.moc"
