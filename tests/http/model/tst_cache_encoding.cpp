/*
 * Checks the text form in which the caches keep their records: the bytes that are written, the
 * digest taken over them and the way back into records. A list goes through writeList, md5Hex and
 * readList, a single record through toJsonText and readRecord. Slots ending in _data fill a table,
 * and Qt Test runs the slot of the same name once for each row. Text that is not an intact array
 * of well-formed objects has to raise WireFormatError instead of giving a partial list.
 */
#include "http/model/CacheEncoding.h"
#include "http/model/WireFormatError.h"
#include "http/model/response/Device.h"
#include "http/model/response/Line.h"
#include "http/model/response/Plan.h"
#include "http/model/response/UserInfo.h"

#include <QTest>

using namespace kestro;

namespace {

// The three lines differ in how much is set: text with quotes, a newline and CJK characters, then
// a line with two members, then one with none. The tests below index into this list, so its order
// matters.
QList<Line> sampleLines()
{
    return {
        Line { .lid = QStringLiteral("jp-1"),
               .name = QStringLiteral("东京 \"Prime\""),
               .country = QStringLiteral("jp"),
               .type = 2,
               .port = 443,
               .online = true,
               .data = QStringLiteral("{\"log\":{}}\n") },
        Line { .lid = QStringLiteral("kr-1"), .online = false },
        Line {},
    };
}

} // namespace

class TestCacheEncoding : public QObject
{
    Q_OBJECT
private slots:
    // Digests computed outside the program with printf '%s' TEXT | md5sum.
    void digestOfKnownEncoding_data()
    {
        QTest::addColumn<QList<Device>>("devices");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("md5");

        // The os member is left unset and is expected as null, so the key stays in the text.
        // Leaving it out would change the digest.
        QTest::newRow("one device")
            << QList<Device> { Device { .did = QStringLiteral("d1"),
                                        .name = QStringLiteral("Mac"),
                                        .createAt = 1700000000 } }
            << QByteArray(R"([{"did":"d1","name":"Mac","os":null,"create_at":1700000000}])")
            << QStringLiteral("c1a88b638400daa6ff9464c9b18df20e");
        QTest::newRow("empty list") << QList<Device>() << QByteArray("[]")
                                    << QStringLiteral("d751713988987e9331980363e24189ce");
    }

    void digestOfKnownEncoding()
    {
        QFETCH(QList<Device>, devices);
        QFETCH(QByteArray, text);
        QFETCH(QString, md5);
        QCOMPARE(writeList(devices), text);
        QCOMPARE(md5Hex(writeList(devices)), md5);
        QCOMPARE(readList<Device>(text), devices);
    }

    // What the caches rely on: an unchanged list read back from the store
    // encodes to the same bytes, and any change shows in the digest.
    void encodingIsByteStable()
    {
        const QList<Line> lines = sampleLines();
        const QByteArray text = writeList(lines);
        QCOMPARE(writeList(lines), text);

        const QList<Line> cached = readList<Line>(text);
        // Records are compared before texts, so a loss in reading shows up here rather than as a
        // mere digest mismatch.
        QCOMPARE(cached, lines);
        QCOMPARE(writeList(cached), text);
        QCOMPARE(md5Hex(writeList(cached)), md5Hex(text));

        QList<Line> changed = lines;
        // Element 1 is kr-1, whose online is false in the sample, so this is a real change of one
        // member.
        changed[1].online = true;
        QVERIFY(md5Hex(writeList(changed)) != md5Hex(text));
        QList<Line> reordered = lines;
        reordered.swapItemsAt(0, 1);
        QVERIFY(md5Hex(writeList(reordered)) != md5Hex(text));
    }

    void pricesSurviveTheCache()
    {
        const QList<Plan> plans { Plan { .pid = 1, .price = 30.0 },
                                  Plan { .pid = 2, .price = 2999.99 },
                                  Plan { .pid = 3, .price = 0.1 } };
        const QByteArray text = writeList(plans);
        // The comma ends the number, so the check proves that 30.0 was written in full and not,
        // say, 30.01.
        QVERIFY(text.contains(R"("price":30.0,)"));
        QCOMPARE(readList<Plan>(text), plans);
        QCOMPARE(writeList(readList<Plan>(text)), text);
    }

    void singleRecordCache()
    {
        const UserInfo user {
            .uid = 42, .email = QStringLiteral("a@b.c"), .expiredAt = 1767225600, .expired = false
        };
        const QByteArray text = user.toJsonText();
        QCOMPARE(readRecord<UserInfo>(text), user);
        // The same valid record inside an array must fail: a list of one is not a record.
        QVERIFY_THROWS_EXCEPTION(WireFormatError, readRecord<UserInfo>("[" + text + "]"));
    }

    void damagedListFails_data()
    {
        QTest::addColumn<QByteArray>("text");
        // No bytes at all is damage, while an empty list is the two bytes [].
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("lines");
        // The first element is complete, yet it must not be returned on its own.
        QTest::newRow("truncated") << QByteArray(R"([{"lid":"a"},{"lid")");
        QTest::newRow("trailing garbage") << QByteArray(R"([{"lid":"a"}]x)");
        QTest::newRow("object, not array") << QByteArray(R"({"lid":"a"})");
        // The quotes belong to the data: this is a JSON string that merely contains brackets.
        QTest::newRow("scalar") << QByteArray(R"("[]")");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("element not an object") << QByteArray(R"([{"lid":"a"},7])");
        QTest::newRow("member of wrong type") << QByteArray(R"([{"lid":5}])");
    }

    void damagedListFails()
    {
        QFETCH(QByteArray, text);
        QVERIFY_THROWS_EXCEPTION(WireFormatError, readList<Line>(text));
    }
};

QTEST_GUILESS_MAIN(TestCacheEncoding)
#include "tst_cache_encoding.moc"
