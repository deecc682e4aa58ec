/*
 * Pins down the exact bytes JsonWriter produces, since equal content must give equal text. Strings
 * and scalars are checked from tables, each value with a fresh writer; finite doubles and all
 * strings are also parsed back with Qt's own JSON parser, so that the expected bytes are tested as
 * JSON and not just as bytes. Two further slots drive one writer through nested containers and
 * through a decoded JSON value, where separators and key order come into play.
 */
#include "http/model/JsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cmath>
#include <limits>
#include <optional>

using namespace kestro;

namespace {

// Writes a string as the only value, with no object or array around it, so the result is nothing
// but the quoted text.
QByteArray written(const QString& value)
{
    JsonWriter writer;
    writer.write(value);
    return writer.text();
}

} // namespace

class TestJsonWriter : public QObject
{
    Q_OBJECT
private slots:
    void strings_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("expected");

        // A default QString is null in Qt's sense and still gives two quotes, not the JSON word
        // null. Absence is written through an empty optional instead.
        QTest::newRow("empty") << QString() << QByteArray(R"("")");
        QTest::newRow("plain") << QStringLiteral("Tokyo 1") << QByteArray(R"("Tokyo 1")");
        QTest::newRow("quote") << QStringLiteral("a\"b") << QByteArray("\"a\\\"b\"");
        QTest::newRow("backslash") << QStringLiteral("a\\b") << QByteArray(R"("a\\b")");
        // JSON allows a slash to be escaped but does not require it; here it must stay as it is.
        QTest::newRow("slash kept")
            << QStringLiteral("https://x/y") << QByteArray("\"https://x/y\"");
        // The raw literal on the right holds a backslash and a letter for each control character,
        // ten characters between the quotes.
        QTest::newRow("short escapes")
            << QStringLiteral("\b\f\n\r\t") << QByteArray(R"("\b\f\n\r\t")");
        // Built from a QChar because a C string literal would end at the zero. The result is a
        // string of length one.
        QTest::newRow("nul") << QString(QChar(0)) << QByteArray(R"("\u0000")");
        QTest::newRow("other controls") << (QString(QChar(0x01)) + QChar(0x1f) + QChar(0x0b))
                                        << QByteArray(R"("\u0001\u001f\u000b")");
        // JSON demands escapes only below 0x20, so 0x7f goes out as a plain byte.
        QTest::newRow("DEL kept") << QString(QChar(0x7f)) << QByteArray("\"\x7f\"");
        QTest::newRow("CJK as UTF-8")
            << QStringLiteral("线路") << QByteArray("\"\xe7\xba\xbf\xe8\xb7\xaf\"");
        QTest::newRow("CJK with escape")
            << QStringLiteral("日本語\n")
            << QByteArray("\"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\\n\"");
        // In a QString this character is two UTF-16 units. They must be joined into one four-byte
        // UTF-8 sequence, not encoded one by one.
        QTest::newRow("surrogate pair")
            << QStringLiteral("😀") << QByteArray("\"\xf0\x9f\x98\x80\"");
        QTest::newRow("line separator kept")
            << QString(QChar(0x2028)) << QByteArray("\"\xe2\x80\xa8\"");
        QTest::newRow("HTML fragment") << QStringLiteral("<a href=\"x\">é</a>")
                                       << QByteArray("\"<a href=\\\"x\\\">\xc3\xa9</a>\"");
    }

    void strings()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, expected);
        const QByteArray text = written(value);
        QCOMPARE(text, expected);

        // Whatever the escaping, a standard parser must get the same text back.
        const QJsonDocument parsed = QJsonDocument::fromJson('[' + text + ']');
        // QJsonDocument has an array or an object at its top, so the bare string was put in
        // brackets and is taken out again as element 0.
        QVERIFY(parsed.isArray());
        QCOMPARE(parsed.array().at(0).toString(), value);
    }

    void scalars_data()
    {
        // The type held by the QVariant matters as much as the value: scalars() uses it to pick
        // the write overload.
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("true") << QVariant(true) << QByteArray("true");
        QTest::newRow("false") << QVariant(false) << QByteArray("false");
        QTest::newRow("integer zero") << QVariant(qint64(0)) << QByteArray("0");
        QTest::newRow("negative integer") << QVariant(qint64(-17)) << QByteArray("-17");
        QTest::newRow("largest integer")
            << QVariant(std::numeric_limits<qint64>::max()) << QByteArray("9223372036854775807");
        QTest::newRow("smallest integer")
            << QVariant(std::numeric_limits<qint64>::min()) << QByteArray("-9223372036854775808");
        // A double keeps a fraction even when it is whole, so 30.0 can be told from the integer 30
        // in the text.
        QTest::newRow("integral double") << QVariant(30.0) << QByteArray("30.0");
        QTest::newRow("zero double") << QVariant(0.0) << QByteArray("0.0");
        // The sign can be checked only in the text, because -0.0 and 0.0 compare equal as numbers.
        QTest::newRow("negative zero") << QVariant(-0.0) << QByteArray("-0.0");
        QTest::newRow("large integral double")
            << QVariant(123456789.0) << QByteArray("123456789.0");
        QTest::newRow("fraction") << QVariant(2999.99) << QByteArray("2999.99");
        QTest::newRow("shortest 0.1") << QVariant(0.1) << QByteArray("0.1");
        QTest::newRow("third") << QVariant(1.0 / 3) << QByteArray("0.3333333333333333");
        // With an exponent no .0 is added, and the exponent has a sign and at least two digits, as
        // in e+20 and e-07.
        QTest::newRow("exponent") << QVariant(1e20) << QByteArray("1e+20");
        QTest::newRow("small exponent") << QVariant(-2.5e-7) << QByteArray("-2.5e-07");
        // JSON has no spelling for NaN or infinity, so both become null.
        QTest::newRow("NaN") << QVariant(std::nan("")) << QByteArray("null");
        QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity())
                                  << QByteArray("null");
    }

    void scalars()
    {
        QFETCH(QVariant, value);
        QFETCH(QByteArray, expected);
        JsonWriter writer;
        switch (value.typeId()) {
        case QMetaType::Bool:
            writer.write(value.toBool());
            break;
        case QMetaType::LongLong:
            writer.write(value.toLongLong());
            break;
        case QMetaType::Double:
            writer.write(value.toDouble());
            break;
        // Catches a new row whose literal has another type, for example a plain int, which no case
        // above would write.
        default:
            QFAIL("unexpected column type");
        }
        QCOMPARE(writer.text(), expected);

        // NaN and infinity are left out because they were written as null, and a null does not
        // read back as the same number.
        if (value.typeId() == QMetaType::Double && std::isfinite(value.toDouble())) {
            // Shortest form must still read back to the very same double.
            const QJsonDocument parsed = QJsonDocument::fromJson('[' + writer.text() + ']');
            QCOMPARE(parsed.array().at(0).toDouble(), value.toDouble());
        }
    }

    void nestedStructureKeepsWrittenOrder()
    {
        JsonWriter writer;
        writer.beginObject();
        writer.member("zeta", qint64(1));
        // An empty optional keeps its key and writes null; the member is not skipped.
        writer.member("alpha", std::optional<QString>());
        writer.key("list");
        writer.beginArray();
        // Empty containers directly after each other show that the comma depends on earlier
        // siblings, not on whether those had content: {},[],false.
        writer.beginObject();
        writer.endObject();
        writer.beginArray();
        writer.endArray();
        // A set optional holding false writes false, not null.
        writer.write(std::optional<bool>(false));
        writer.beginObject();
        writer.member("m", QStringLiteral("x"));
        writer.member("b", 1.5);
        writer.endObject();
        writer.endArray();
        writer.key("empty");
        writer.beginObject();
        writer.endObject();
        // The list keeps its own order, 3,1,2, just as the keys zeta and alpha are not sorted.
        writer.member("ints", QList<qint64> { 3, 1, 2 });
        writer.endObject();

        QCOMPARE(writer.text(),
                 QByteArray(R"({"zeta":1,"alpha":null,"list":[{},[],false,{"m":"x","b":1.5}],)"
                            R"("empty":{},"ints":[3,1,2]})"));
    }

    void rawJsonValueKeepsNumbersAndContent()
    {
        // The keys come in the order z, a, m, and big is 2^53 + 1, which a detour through double
        // would turn into 9007199254740992.
        const QByteArray source = R"({"z":1,"a":[1.5,"x\n",null,true,{}],)"
                                  R"("m":{"k":-3,"big":9007199254740993}})";
        const QJsonValue value = QJsonDocument::fromJson(source).object();
        JsonWriter writer;
        writer.write(value);
        // QJsonObject hands its keys back sorted; integers must not gain ".0"
        // and integers beyond double precision must survive exactly.
        QCOMPARE(writer.text(),
                 QByteArray(R"({"a":[1.5,"x\n",null,true,{}],)"
                            R"("m":{"big":9007199254740993,"k":-3},"z":1})"));
    }
};

QTEST_GUILESS_MAIN(TestJsonWriter)
#include "tst_json_writer.moc"
