// The core's output cut into whole lines for the log, whatever pieces the
// pipe hands over.
#include "connection/controller/CoreOutputLines.h"

#include <QTest>

using namespace kestro;
using namespace Qt::StringLiterals;

class TestCoreOutputLines : public QObject
{
    Q_OBJECT
private slots:
    void lines_data()
    {
        QTest::addColumn<int>("cap");
        QTest::addColumn<QByteArrayList>("reads");
        QTest::addColumn<QStringList>("lines"); // "|" marks where finish() was called
        const int usual = CoreOutputLines::kDefaultCap;
        QTest::newRow("one line over two reads")
            << usual << QByteArrayList { "{\"id\":\"b831-", "8cda\"}\nnext" }
            << QStringList { uR"({"id":"b831-8cda"})"_s, u"|"_s, u"next"_s };
        QTest::newRow("several lines in one read, CR LF, empty lines left out")
            << usual << QByteArrayList { "a\r\n\nb\n\r\nc\n" }
            << QStringList { u"a"_s, u"b"_s, u"c"_s, u"|"_s };
        QTest::newRow("a character split between reads")
            << usual << QByteArrayList { "\xe4\xb8", "\xad\xe6\x96\x87\n" }
            << QStringList { u"中文"_s, u"|"_s };
        QTest::newRow("nothing left at the end")
            << usual << QByteArrayList { "x\n" } << QStringList { u"x"_s, u"|"_s };
        // Cap 8: the long line is given once, cut; the rest of it is dropped
        // even when it comes in later reads; the next line is whole.
        QTest::newRow("a long line cut at the cap, its rest dropped")
            << 8 << QByteArrayList { "0123456789\"pass", "\":\"hunter2\"}\nnext\n" }
            << QStringList { u"01234567 [cut: the line went on past 8 characters]"_s, u"next"_s,
                             u"|"_s };
        QTest::newRow("a long line without an end")
            << 8 << QByteArrayList { "0123", "45678", "9abc" }
            << QStringList { u"01234567 [cut: the line went on past 8 characters]"_s, u"|"_s };
        QTest::newRow("exactly the cap")
            << 8 << QByteArrayList { "01234567\n" } << QStringList { u"01234567"_s, u"|"_s };
    }
    void lines()
    {
        QFETCH(int, cap);
        QFETCH(QByteArrayList, reads);
        QFETCH(QStringList, lines);
        CoreOutputLines output(cap);
        QStringList seen;
        for (const QByteArray& read : reads)
            seen << output.take(read);
        seen << QStringLiteral("|") << output.finish();
        QCOMPARE(seen, lines);
    }
};

QTEST_GUILESS_MAIN(TestCoreOutputLines)
#include "tst_core_output_lines.moc"
