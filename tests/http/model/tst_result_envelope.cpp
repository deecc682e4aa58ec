/*
 * Tests the answer envelopes, which share their outer members and differ in the type of the
 * entities payload. Answers are parsed to a QJsonObject, read with fromJson, and then inspected,
 * written with toJsonText or read and written a second time. The slots cover absent against empty
 * payloads, the rejection of wrong types at any depth, the place named in an error, the fixed key
 * order and the stability of a round trip. As the envelopes are separate types, tables refer to
 * them by name and envelope() finds the matching instantiation.
 */
#include "http/model/Result.h"
#include "http/model/ResultTypes.h"
#include "http/model/WireFormatError.h"

#include <QJsonDocument>
#include <QMap>
#include <QTest>

using namespace kestro;

namespace {

// Meant for texts written in this test. Where asserts are compiled out, a text that is no object
// gives an empty object, which reads like an answer without members.
QJsonObject parseObject(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    Q_ASSERT(document.isObject());
    return document.object();
}

// Reads an answer, writes it, reads the text back and writes again; true when
// records and texts agree. Throws what the first read throws.
template <class Envelope> bool reencodesStably(const QJsonObject& answer)
{
    const Envelope first = Envelope::fromJson(answer);
    const QByteArray text = first.toJsonText();
    const Envelope again = Envelope::fromJson(parseObject(text));
    // Both comparisons are needed: equal records could still be written differently, and equal
    // texts could hide a member that is never written. The first text is not compared with the
    // input, whose key order and number spelling may differ.
    return again == first && again.toJsonText() == text;
}

using Reencoder = bool (*)(const QJsonObject&);

// Maps a name from a table to the round trip for that type, as a column cannot carry a type. A new
// envelope needs an entry here before a row can name it.
Reencoder envelope(const QString& name)
{
    static const QMap<QString, Reencoder> all = {
        { QStringLiteral("Result"), &reencodesStably<Result> },
        { QStringLiteral("ResultUser"), &reencodesStably<ResultUser> },
        { QStringLiteral("ResultLines"), &reencodesStably<ResultLines> },
        { QStringLiteral("ResultLine"), &reencodesStably<ResultLine> },
        { QStringLiteral("ResultDevices"), &reencodesStably<ResultDevices> },
        { QStringLiteral("ResultInviteCode"), &reencodesStably<ResultInviteCode> },
        { QStringLiteral("ResultNotice"), &reencodesStably<ResultNotice> },
        { QStringLiteral("ResultPlan"), &reencodesStably<ResultPlan> },
        { QStringLiteral("ResultPaymentMethod"), &reencodesStably<ResultPaymentMethod> },
        { QStringLiteral("ResultOrder"), &reencodesStably<ResultOrder> },
    };
    // For an unknown name value() returns a null function pointer, which the caller would then
    // call at once.
    Q_ASSERT(all.contains(name));
    return all.value(name);
}

} // namespace

class TestResultEnvelope : public QObject
{
    Q_OBJECT
private slots:
    void answerWithOnlyCode()
    {
        const ResultUser user = ResultUser::fromJson(parseObject(R"({"code":10003})"));
        QCOMPARE(user.code.value_or(0), qint64(10003));
        // Comparing the whole record shows that the members missing from the answer stayed absent
        // and were not filled with defaults.
        QVERIFY(user == ResultUser { .code = 10003 });
    }

    void lineListEntities_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QStringList>("lids");

        QTest::newRow("missing") << QByteArray(R"({"code":200})") << false << QStringList();
        QTest::newRow("null is absent, not empty")
            << QByteArray(R"({"code":200,"entities":null})") << false << QStringList();
        QTest::newRow("empty array is an empty list")
            << QByteArray(R"({"code":200,"entities":[]})") << true << QStringList();
        // The ids are not in alphabetical order, so sorting would show. The third element is an
        // empty object: it still counts as a line, and its absent lid appears as "-".
        QTest::newRow("array order kept")
            << QByteArray(R"({"code":200,"entities":[{"lid":"b"},{"lid":"a"},{}]})") << true
            << QStringList { QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("-") };
    }

    void lineListEntities()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, present);
        QFETCH(QStringList, lids);
        const ResultLines lines = ResultLines::fromJson(parseObject(answer));
        // The ids alone cannot tell a missing list from an empty one, since both give no ids; this
        // check does.
        QCOMPARE(lines.entities.has_value(), present);
        QStringList actual;
        for (const Line& line : lines.entities.value_or(QList<Line>()))
            actual.append(line.lid.value_or(QStringLiteral("-")));
        QCOMPARE(actual, lids);
    }

    void malformedAnswerFails_data()
    {
        QTest::addColumn<QString>("envelope");
        QTest::addColumn<QByteArray>("answer");

        const auto row = [](const char* name, const char* type, const char* answer) {
            QTest::newRow(name) << QString::fromLatin1(type) << QByteArray(answer);
        };
        // One bad element fails the whole answer: the first line is fine, the second has its port
        // as text, and no list of one line may come back.
        row("port as text in one element", "ResultLines",
            R"({"code":200,"entities":[{"lid":"a","port":1},{"lid":"b","port":"443"}]})");
        row("list element is a number", "ResultLines", R"({"entities":[1]})");
        row("list element is text", "ResultDevices", R"({"entities":["d1"]})");
        // Null means absent for a member, but in a list it is an element of the wrong type.
        row("list element is null", "ResultNotice", R"({"entities":[{"title":"t"},null]})");
        row("list element is an array", "ResultPlan", R"({"entities":[[]]})");
        row("list given as object", "ResultLines", R"({"entities":{"lid":"a"}})");
        row("list given as text", "ResultPaymentMethod", R"({"entities":"ali"})");
        // An empty array does not pass for an empty or absent record.
        row("record given as array", "ResultUser", R"({"entities":[]})");
        row("record given as text", "ResultUser", R"({"entities":"token"})");
        row("single line given as list", "ResultLine", R"({"entities":[{"lid":"a"}]})");
        row("wrong type inside record", "ResultUser", R"({"entities":{"uid":"7"}})");
        row("wrong type inside order", "ResultOrder", R"({"entities":{"amount":"1"}})");
        row("price as text in plan list", "ResultPlan", R"({"entities":[{"price":"30"}]})");
        // From here on mostly the envelope's own members are wrong, which must fail just as a bad
        // payload does.
        row("code as text", "Result", R"({"code":"200"})");
        row("code with fraction", "Result", R"({"code":200.5})");
        // The payload is a valid empty list, so only the status can cause the failure.
        row("status as text", "ResultLines", R"({"status":"true","entities":[]})");
        row("result as number", "ResultUser", R"({"code":200,"result":1})");
        row("timestamp as text", "Result", R"({"timestamp":"1700000000"})");
        row("description as number", "ResultInviteCode", R"({"description":5})");
        row("uri as boolean", "Result", R"({"uri":false})");
    }

    void malformedAnswerFails()
    {
        QFETCH(QString, envelope);
        QFETCH(QByteArray, answer);
        // The leading :: is needed because the fetched column of the same name hides the function.
        // The first call looks up the round trip, the second runs it, and the error comes out of
        // its first fromJson.
        QVERIFY_THROWS_EXCEPTION(WireFormatError, ::envelope(envelope)(parseObject(answer)));
    }

    void errorLocatesTheBadElement()
    {
        try {
            ResultLines::fromJson(
                parseObject(R"({"entities":[{"lid":"a"},{"lid":"b","port":"p-secret"}]})"));
            // Reached only if fromJson returned, which would mean the text port was taken.
            QFAIL("a text port was accepted");
        } catch (const WireFormatError& error) {
            const QString message = QString::fromUtf8(error.what());
            // The index counts from zero, so entities[1] is the line with lid "b". Along with
            // Line.port it leads to the exact member.
            QVERIFY2(message.contains(QLatin1String("entities[1]")), error.what());
            QVERIFY2(message.contains(QLatin1String("Line.port")), error.what());
            QVERIFY2(!message.contains(QLatin1String("p-secret")), error.what());
        }
    }

    // In the first row the input keys are shuffled and include encrypted and trace, which no
    // longer appear in the output. The one line gives name before lid, comes out with lid first,
    // and has its six unset members written as null.
    void writesElevenKeysInOrder_data()
    {
        QTest::addColumn<QString>("envelope");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("expected");

        // `encrypted` belongs to the transport, not to the record.
        QTest::newRow("full typed answer")
            << QStringLiteral("ResultLines")
            << QByteArray(R"({"encrypted":false,"application":"kestro","organization":"k",)"
                          R"("timestamp":1700000000,"entities":[{"name":"A","lid":"a"}],)"
                          R"("uri":"/api/v1/user/lines","cursor":"","description":"ok",)"
                          R"("action":"get","result":true,"code":200,"status":true,"trace":"x"})")
            << QByteArray(R"({"status":true,"code":200,"result":true,"action":"get",)"
                          R"("description":"ok","cursor":"","uri":"/api/v1/user/lines",)"
                          R"("entities":[{"lid":"a","name":"A","country":null,"type":null,)"
                          R"("host":null,"port":null,"online":null,"data":null}],)"
                          R"("timestamp":1700000000,"organization":"k","application":"kestro"})");
        // With nothing set, all eleven keys are still written, and an absent payload is null
        // whatever its type would be.
        QTest::newRow("empty answer")
            << QStringLiteral("ResultUser") << QByteArray("{}")
            << QByteArray(R"({"status":null,"code":null,"result":null,"action":null,)"
                          R"("description":null,"cursor":null,"uri":null,"entities":null,)"
                          R"("timestamp":null,"organization":null,"application":null})");
        // The untyped payload has no order of its own to impose: its keys come out sorted, a
        // before b, because QJsonObject holds them that way. The 1 stays an integer beside 2.5.
        QTest::newRow("raw payload as decoded")
            << QStringLiteral("Result")
            << QByteArray(R"({"code":10001,"entities":{"b":[1,2.5,null],"a":"x"}})")
            << QByteArray(R"({"status":null,"code":10001,"result":null,"action":null,)"
                          R"("description":null,"cursor":null,"uri":null,)"
                          R"("entities":{"a":"x","b":[1,2.5,null]},)"
                          R"("timestamp":null,"organization":null,"application":null})");
    }

    void writesElevenKeysInOrder()
    {
        QFETCH(QString, envelope);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, expected);
        const QJsonObject object = parseObject(answer);
        QByteArray text;
        // envelope() returns only a yes or no, and here the text itself is wanted, so the types
        // are chosen by hand. Any other name is read as Result, so a row for a further envelope
        // needs its own branch.
        if (envelope == QLatin1String("ResultLines"))
            text = ResultLines::fromJson(object).toJsonText();
        else if (envelope == QLatin1String("ResultUser"))
            text = ResultUser::fromJson(object).toJsonText();
        else
            text = Result::fromJson(object).toJsonText();
        QCOMPARE(text, expected);
    }

    void rawPayloadTakesAnyJsonValue_data()
    {
        QTest::addColumn<QByteArray>("entities");
        QTest::newRow("text") << QByteArray(R"("done")");
        QTest::newRow("number") << QByteArray("5");
        // A payload of false must count as present; a test for truth instead of presence would
        // lose it.
        QTest::newRow("boolean false") << QByteArray("false");
        QTest::newRow("array") << QByteArray(R"([1,{"a":null}])");
        QTest::newRow("object") << QByteArray(R"({"k":"v"})");
    }

    void rawPayloadTakesAnyJsonValue()
    {
        QFETCH(QByteArray, entities);
        const QJsonObject answer = parseObject("{\"entities\":" + entities + '}');
        const Result result = Result::fromJson(answer);
        QVERIFY(result.entities.has_value());
        // Compared with the parsed input, so the payload must be kept as decoded, without
        // conversion.
        QCOMPARE(*result.entities, answer.value(QLatin1String("entities")));
        // The payloads in the table are written without spaces, so they must reappear unchanged.
        // The comma shows that the value ends there: for 5, an output of 5.0 would not match.
        QVERIFY(result.toJsonText().contains(QByteArray("\"entities\":" + entities + ',')));
    }

    void everyEnvelopeRoundTrips_data()
    {
        QTest::addColumn<QString>("envelope");
        QTest::addColumn<QByteArray>("answer");

        // The type name doubles as the row name. The outer members are the same for each row, so a
        // failing row points to its payload.
        const auto row = [](const char* type, const char* entities) {
            QTest::newRow(type) << QString::fromLatin1(type)
                                << QByteArray(R"({"status":true,"code":200,"result":false,)"
                                              R"("timestamp":1,"entities":)"
                                              + QByteArray(entities) + '}');
        };
        row("Result", R"({"z":[1.5,"\u0001"],"a":9007199254740993})");
        // An ordinary literal: after C++ has removed its escapes, the JSON still holds \" within
        // the token, which reads as t"q.
        row("ResultUser", "{\"uid\":1,\"email\":\"ü@x\",\"token\":\"t\\\"q\",\"expired\":true}");
        row("ResultLines", R"([{"lid":"a","type":1,"online":false},{"name":"线路 2"}])");
        // The data member is itself JSON kept as a string. Its quotes must be escaped once on
        // writing and restored on reading, or each round would add backslashes.
        row("ResultLine", "{\"lid\":\"a\",\"data\":\"{\\\"inbounds\\\":[{\\\"port\\\":10808}]}\"}");
        row("ResultDevices", R"([{"did":"d","os":"ios","create_at":-1}])");
        // This code is a text inside the payload and has nothing to do with the numeric code of
        // the envelope.
        row("ResultInviteCode", R"({"code":"AB","invited_number":0,"msg":"a\nb"})");
        row("ResultNotice", R"([{"title":"t","text":"<p>\\</p>"}])");
        // Prices arrive as 30, 0.1 and 1e3. The first writing may spell them differently from the
        // input; from then on the text must not change.
        row("ResultPlan", R"([{"pid":1,"price":30},{"pid":2,"price":0.1},{"price":1e3}])");
        row("ResultPaymentMethod", R"([{"name":"n","open":0},{}])");
        row("ResultOrder", "{\"pay_url\":\"https://pay.example/?a=1&b=2\",\"amount\":100}");
    }

    void everyEnvelopeRoundTrips()
    {
        QFETCH(QString, envelope);
        QFETCH(QByteArray, answer);
        // A false result means that records or texts differ, while a rejected answer ends the row
        // with an uncaught exception.
        QVERIFY(::envelope(envelope)(parseObject(answer)));
    }
};

QTEST_GUILESS_MAIN(TestResultEnvelope)
#include "tst_result_envelope.moc"
