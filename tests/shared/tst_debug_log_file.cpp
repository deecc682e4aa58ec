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

} // namespace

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
