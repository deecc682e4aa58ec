/*
 * Exercises the typed member reads of JsonRead, which sort a JSON member into three outcomes:
 * absent, present with a value, or a WireFormatError. Each table row names a type, a JSON text and
 * the expected outcome; members() parses the text, and readAs turns the matching typed read into a
 * QVariant so that one slot can compare all four types. The last slot checks that an error message
 * tells where the fault is without repeating the value.
 */
#include "http/model/JsonRead.h"
#include "http/model/WireFormatError.h"

#include <QJsonDocument>
#include <QTest>

#include <limits>

using namespace kestro;

namespace {

enum class Kind { Text, Integer, Boolean, Number };
// Absent and Fails are kept apart because a member that is not there is acceptable to the reader,
// while one of the wrong type is not.
enum class Outcome { Absent, Present, Fails };

// The member "k" of `json`, read as `kind`, as a QVariant (invalid when absent).
QVariant readAs(Kind kind, const QJsonObject& object)
{
    const JsonRead read(object, "Probe");
    switch (kind) {
    case Kind::Text:
        if (const auto v = read.text("k"))
            return *v;
        break;
    case Kind::Integer:
        // The explicit qint64 fixes the type held by the QVariant, which members() compares with
        // the one made by i64.
        if (const auto v = read.integer("k"))
            return QVariant::fromValue<qint64>(*v);
        break;
    case Kind::Boolean:
        if (const auto v = read.boolean("k"))
            return *v;
        break;
    case Kind::Number:
        if (const auto v = read.number("k"))
            return *v;
        break;
    }
    // Reached through a break when the optional was empty. A default QVariant is invalid, which is
    // how absence is passed on; a present false or 0 has already returned as a valid one.
    return {};
}

} // namespace

// The macro specialises a template of Qt's at global scope, so it has to stand outside the unnamed
// namespace and before the columns that use these types.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Outcome)

class TestJsonRead : public QObject
{
    Q_OBJECT
private slots:
    void members_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QVariant>("expected");

        // Rows that are absent or fail leave out the last argument and get an invalid QVariant,
        // which members() does not look at.
        const auto row = [](const char* name, Kind kind, const char* json, Outcome outcome,
                            const QVariant& expected = {}) {
            QTest::newRow(name) << kind << QByteArray(json) << outcome << expected;
        };
        // A bare literal such as 0 would be stored as int and fail the type comparison in
        // members().
        const auto i64 = [](qint64 v) { return QVariant::fromValue(v); };

        // Absence: a missing key and JSON null read the same for every type.
        row("text missing", Kind::Text, R"({"other":"x"})", Outcome::Absent);
        row("text null", Kind::Text, R"({"k":null})", Outcome::Absent);
        row("integer null", Kind::Integer, R"({"k":null})", Outcome::Absent);
        row("boolean null", Kind::Boolean, R"({"k":null})", Outcome::Absent);
        row("number null", Kind::Number, R"({"k":null})", Outcome::Absent);

        // Falsy values are present, not absent.
        row("text empty", Kind::Text, R"({"k":""})", Outcome::Present, QString());
        row("integer zero", Kind::Integer, R"({"k":0})", Outcome::Present, i64(0));
        row("boolean false", Kind::Boolean, R"({"k":false})", Outcome::Present, false);

        row("text", Kind::Text, R"({"k":"ab\u00e9"})", Outcome::Present, QStringLiteral("abé"));
        row("text from number", Kind::Text, R"({"k":5})", Outcome::Fails);
        row("text from boolean", Kind::Text, R"({"k":true})", Outcome::Fails);
        row("text from array", Kind::Text, R"({"k":["a"]})", Outcome::Fails);
        row("text from object", Kind::Text, R"({"k":{}})", Outcome::Fails);

        row("integer", Kind::Integer, R"({"k":-42})", Outcome::Present, i64(-42));
        // This is 2^63 - 1. A double cannot hold it, so a read by way of double could not give the
        // expected value.
        row("integer max", Kind::Integer, R"({"k":9223372036854775807})", Outcome::Present,
            i64(std::numeric_limits<qint64>::max()));
        // This is 2^53 + 1, the first whole number a double skips; rounding would give
        // 9007199254740992.
        row("integer past double precision", Kind::Integer, R"({"k":9007199254740993})",
            Outcome::Present, i64(9007199254740993));
        // The value decides, not the spelling: 30.0 reads as 30, while 1.5 in the next row fails
        // instead of being cut to 1.
        row("integer written with zero fraction", Kind::Integer, R"({"k":30.0})", Outcome::Present,
            i64(30));
        row("integer with fraction", Kind::Integer, R"({"k":1.5})", Outcome::Fails);
        row("integer small fraction", Kind::Integer, R"({"k":0.001})", Outcome::Fails);
        // The largest qint64 is about 9.22e18, so 1e19 must fail rather than wrap or be clamped.
        row("integer beyond qint64", Kind::Integer, R"({"k":1e19})", Outcome::Fails);
        row("integer from text", Kind::Integer, R"({"k":"42"})", Outcome::Fails);
        row("integer from boolean", Kind::Integer, R"({"k":true})", Outcome::Fails);
        row("integer from array", Kind::Integer, R"({"k":[1]})", Outcome::Fails);

        row("boolean true", Kind::Boolean, R"({"k":true})", Outcome::Present, true);
        row("boolean from text", Kind::Boolean, R"({"k":"true"})", Outcome::Fails);
        row("boolean from one", Kind::Boolean, R"({"k":1})", Outcome::Fails);
        // Zero and one are not taken for false and true.
        row("boolean from zero", Kind::Boolean, R"({"k":0})", Outcome::Fails);

        // A whole JSON number still has to come back as a double, hence 30.0 and not 30 as the
        // expected value.
        row("number whole", Kind::Number, R"({"k":30})", Outcome::Present, 30.0);
        row("number fraction", Kind::Number, R"({"k":2999.99})", Outcome::Present, 2999.99);
        row("number from text", Kind::Number, R"({"k":"30"})", Outcome::Fails);
        row("number from boolean", Kind::Number, R"({"k":false})", Outcome::Fails);
    }

    void members()
    {
        QFETCH(Kind, kind);
        QFETCH(QByteArray, json);
        QFETCH(Outcome, outcome);
        QFETCH(QVariant, expected);
        const QJsonDocument document = QJsonDocument::fromJson(json);
        // Guards the table itself: a mistyped row would parse to an empty object, and a row
        // expecting absence would then pass for the wrong reason.
        QVERIFY(document.isObject());

        if (outcome == Outcome::Fails) {
            QVERIFY_THROWS_EXCEPTION(WireFormatError, readAs(kind, document.object()));
            return;
        }
        const QVariant actual = readAs(kind, document.object());
        // For an absent member this is the whole check; the value is compared only when there is
        // one.
        QCOMPARE(actual.isValid(), outcome == Outcome::Present);
        if (actual.isValid()) {
            // QVariant equality converts between numeric types, so an integer 30 would equal 30.0
            // if the types were not compared first.
            QCOMPARE(actual.typeId(), expected.typeId());
            QCOMPARE(actual, expected);
        }
    }

    void errorNamesRecordAndKeyButNeverTheValue()
    {
        // The token is a number on purpose: reading it as text has to throw, and its digits are
        // easy to look for in the message.
        const QJsonObject object = QJsonDocument::fromJson(R"({"token":12345678})").object();
        try {
            JsonRead(object, "UserInfo").text("token");
            QFAIL("a number was accepted as text");
        } catch (const WireFormatError& error) {
            const QString message = QString::fromUtf8(error.what());
            QVERIFY2(message.contains(QLatin1String("UserInfo")), error.what());
            QVERIFY2(message.contains(QLatin1String("token")), error.what());
            // Messages may end up in logs, so the value of a member must stay out of them.
            QVERIFY2(!message.contains(QLatin1String("12345678")), error.what());
        }
    }
};

QTEST_GUILESS_MAIN(TestJsonRead)
#include "tst_json_read.moc"
