/*
 * Round-trips response records through JSON text and checks that a member of the wrong type is
 * refused with an error. Test rows name a record as a string, and a table of function pointers
 * turns that name into the round trip for the matching type, so one test body serves all the
 * records. A second table lists each record's keys in wire order with their types, and the rows
 * for empty objects and for wrong values are generated from it. Two further tests read Line and
 * Plan directly. A new record needs an entry in both tables under the same name.
 */
#include "http/model/WireFormatError.h"
#include "http/model/response/Device.h"
#include "http/model/response/InviteCode.h"
#include "http/model/response/Line.h"
#include "http/model/response/Notice.h"
#include "http/model/response/Order.h"
#include "http/model/response/PaymentMethod.h"
#include "http/model/response/Plan.h"
#include "http/model/response/UserInfo.h"

#include <QJsonDocument>
#include <QMap>
#include <QTest>

#include <vector>

using namespace kestro;

namespace {

// The result of one round trip: the first text written, to hold against a row's expected bytes,
// and whether a second pass gave an equal record and the same text.
struct Reencoded
{
    QByteArray text;
    bool stable = false;
};

// Reads, writes, reads the text back and writes again: the two records and
// the two texts must match.
template <class T> Reencoded reencode(const QJsonObject& object)
{
    // An exception from fromJson is let through on purpose: wrongTypeFailsTheRecord catches it
    // around the call.
    const T first = T::fromJson(object);
    const QByteArray text = first.toJsonText();
    // Parsed from the bytes just written and not from the original object, so the comparison
    // covers the writer as well as the reader.
    const T again = T::fromJson(QJsonDocument::fromJson(text).object());
    return { text, again == first && again.toJsonText() == text };
}

using Reencoder = Reencoded (*)(const QJsonObject&);

// Turns the record name in a test row into its instance of reencode. T appears only inside
// reencode, not in its parameters or result, so all instances share one pointer type.
Reencoder reencoderFor(const QString& record)
{
    static const QMap<QString, Reencoder> all = {
        { QStringLiteral("UserInfo"), &reencode<UserInfo> },
        { QStringLiteral("Line"), &reencode<Line> },
        { QStringLiteral("Device"), &reencode<Device> },
        { QStringLiteral("InviteCode"), &reencode<InviteCode> },
        { QStringLiteral("Notice"), &reencode<Notice> },
        { QStringLiteral("Plan"), &reencode<Plan> },
        { QStringLiteral("PaymentMethod"), &reencode<PaymentMethod> },
        { QStringLiteral("Order"), &reencode<Order> },
    };
    // A name with no entry gives a null pointer, so every record name used in a row or in
    // schemas() has to be listed above.
    return all.value(record);
}

// Gives an empty object both for malformed JSON and for a top level that is not an object. The two
// data-driven tests check the size of the result for that reason.
QJsonObject parseObject(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

enum class Type { Text, Integer, Boolean, Number };

// One record's keys as spelt on the wire. Their order matters: the expected text of the
// empty-object rows is built by walking them from first to last.
struct Schema
{
    const char* record;
    std::vector<std::pair<const char*, Type>> keys;
};

// Written out here, independently of the readers, so that a misspelt key or a
// reader of the wrong type shows up as a failing row.
const std::vector<Schema>& schemas()
{
    using enum Type;
    static const std::vector<Schema> all = {
        { "UserInfo",
          { { "uid", Integer },
            { "email", Text },
            { "token", Text },
            { "expired_at", Integer },
            { "invite_code", Text },
            { "invite_link", Text },
            { "expired", Boolean } } },
        { "Line",
          { { "lid", Text },
            { "name", Text },
            { "country", Text },
            { "type", Integer },
            { "host", Text },
            { "port", Integer },
            { "online", Boolean },
            { "data", Text } } },
        { "Device",
          { { "did", Text }, { "name", Text }, { "os", Text }, { "create_at", Integer } } },
        { "InviteCode",
          { { "code", Text },
            { "link", Text },
            { "msg", Text },
            { "expired_at", Integer },
            { "invited_number", Integer },
            { "received_time", Integer } } },
        { "Notice",
          { { "title", Text },
            { "pic", Text },
            { "link", Text },
            { "text", Text },
            { "created_at", Integer } } },
        { "Plan",
          { { "pid", Integer },
            { "lifetime", Text },
            { "price", Number },
            { "timeunit", Text },
            { "currency", Text },
            { "currencysymbol", Text },
            { "identity", Text },
            { "checked", Boolean } } },
        { "PaymentMethod",
          { { "name", Text },
            { "pm", Text },
            { "icon", Text },
            { "icon_url", Text },
            { "open", Integer } } },
        { "Order",
          { { "out_trade_no", Text },
            { "trade_no", Text },
            { "pay_url", Text },
            { "prepay_id", Text },
            { "data_string", Text },
            { "amount", Integer } } },
    };
    return all;
}

} // namespace

// Qt Test finds the slots by name. It calls the slot ending in _data first and then runs the slot
// of the same name once per row, so the two names must agree apart from that suffix.
class TestWireRecords : public QObject
{
    Q_OBJECT
private slots:
    // Keys come in shuffled, with a member no table lists; they go out in wire
    // order without it, and read back to an equal record.
    void canonicalEncoding_data()
    {
        // Each column's name and type must match the QFETCH in the test body.
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");

        // Here extra is the unlisted member. The false of expired is a real value and must not
        // turn into null.
        QTest::newRow("UserInfo")
            << QStringLiteral("UserInfo")
            << QByteArray(R"({"expired":false,"token":"t0k","uid":7,"extra":1,)"
                          "\"invite_link\":\"https://k.example/i?c=AB\",\"email\":\"a@b.c\","
                          R"("expired_at":1767225600,"invite_code":"AB"})")
            << QByteArray(R"({"uid":7,"email":"a@b.c","token":"t0k","expired_at":1767225600,)"
                          "\"invite_code\":\"AB\",\"invite_link\":\"https://k.example/i?c=AB\","
                          R"("expired":false})");
        // The data member is JSON held inside a string, so it must come out as a string with its
        // quotes escaped, not as a nested object. The name must be written as UTF-8 characters and
        // not as escape sequences; weight is the unlisted member.
        QTest::newRow("Line")
            << QStringLiteral("Line")
            << QByteArray("{\"online\":true,\"data\":\"{\\\"outbounds\\\":[]}\",\"port\":443,"
                          R"("host":"h.example","type":2,"country":"jp","name":"东京 1",)"
                          R"("lid":"L1","weight":9})")
            << QByteArray(R"({"lid":"L1","name":"东京 1","country":"jp","type":2,)"
                          R"("host":"h.example","port":443,"online":true,)"
                          "\"data\":\"{\\\"outbounds\\\":[]}\"}");
        // QJsonObject keeps its members sorted by key, which here would give create_at, did, name,
        // os. The expected order can therefore come only from toJsonText itself.
        QTest::newRow("Device")
            << QStringLiteral("Device")
            << QByteArray(R"({"os":"android","create_at":1700000000,"name":"Pixel","did":"D9"})")
            << QByteArray(R"({"did":"D9","name":"Pixel","os":"android","create_at":1700000000})");
        // An expired_at of 0 must stay 0 and not become null. Slashes and angle brackets are
        // written unescaped.
        QTest::newRow("InviteCode")
            << QStringLiteral("InviteCode")
            << QByteArray(R"({"received_time":86400,"invited_number":3,"expired_at":0,)"
                          "\"msg\":\"Invite <b>friends</b>\",\"link\":\"https://k.example/r/AB\","
                          R"("code":"AB"})")
            << QByteArray("{\"code\":\"AB\",\"link\":\"https://k.example/r/AB\","
                          R"("msg":"Invite <b>friends</b>","expired_at":0,"invited_number":3,)"
                          R"("received_time":86400})");
        // In the raw string the tab is a two-character JSON escape: reading makes it a tab, and
        // writing must give the same short escape back. The empty link must stay empty text,
        // distinct from the null of an absent key.
        QTest::newRow("Notice")
            << QStringLiteral("Notice")
            << QByteArray(R"({"created_at":1700000001,"text":"<p>Hi\tthere</p>","link":"",)"
                          R"("pic":"p.png","title":"News"})")
            << QByteArray(R"({"title":"News","pic":"p.png","link":"","text":"<p>Hi\tthere</p>",)"
                          R"("created_at":1700000001})");
        // The fraction of the price must survive, and lifetime is text although it looks like a
        // number, so it keeps its quotes.
        QTest::newRow("Plan")
            << QStringLiteral("Plan")
            << QByteArray(R"({"checked":true,"identity":"m1","currencysymbol":"$",)"
                          R"("currency":"USD","timeunit":"month","price":2999.5,"lifetime":"1",)"
                          R"("pid":3})")
            << QByteArray(
                   R"({"pid":3,"lifetime":"1","price":2999.5,"timeunit":"month",)"
                   R"("currency":"USD","currencysymbol":"$","identity":"m1","checked":true})");
        // An open of 1 is an integer and must not be written as true.
        QTest::newRow("PaymentMethod")
            << QStringLiteral("PaymentMethod")
            << QByteArray(
                   "{\"open\":1,\"icon_url\":\"https://k.example/a.png\",\"icon\":\"alipay\","
                   R"("pm":"ali","name":"pm_alipay"})")
            << QByteArray(R"({"name":"pm_alipay","pm":"ali","icon":"alipay",)"
                          "\"icon_url\":\"https://k.example/a.png\",\"open\":1}");
        QTest::newRow("Order") << QStringLiteral("Order")
                               << QByteArray(R"({"amount":2999,"data_string":"","prepay_id":"P",)"
                                             "\"pay_url\":\"https://pay.example/"
                                             "x\",\"trade_no\":\"T\",\"out_trade_no\":\"O\"}")
                               << QByteArray("{\"out_trade_no\":\"O\",\"trade_no\":\"T\",\"pay_"
                                             "url\":\"https://pay.example/x\","
                                             R"("prepay_id":"P","data_string":"","amount":2999})");

        // An empty object: every key still written, each as null.
        for (const Schema& schema : schemas()) {
            // At first it holds only the brace, so a size above 1 means a key has been written and
            // a comma is due. Device ends up as
            // {"did":null,"name":null,"os":null,"create_at":null}.
            QByteArray nulls = "{";
            for (const auto& [key, type] : schema.keys)
                nulls += (nulls.size() > 1 ? ",\"" : "\"") + QByteArray(key) + "\":null";
            nulls += '}';
            QTest::addRow("%s empty", schema.record)
                << QString::fromLatin1(schema.record) << QByteArray("{}") << nulls;
        }
    }

    void canonicalEncoding()
    {
        QFETCH(QString, record);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        const QJsonObject object = parseObject(input);
        // A typing slip in a row's input would parse to an empty object and be tested as one. Only
        // the rows that really pass {} may get past with nothing in it.
        QVERIFY(!object.isEmpty() || input == "{}");

        const Reencoded result = reencoderFor(record)(object);
        QCOMPARE(result.text, expected);
        QVERIFY(result.stable);
    }

    // Every key of every record, given a value of a type it must refuse.
    void wrongTypeFailsTheRecord_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("input");

        // The values are raw JSON, spliced into the input as they stand. Digits in quotes are
        // refused for Integer and Number alike, so a reader may not convert text.
        const auto wrongValues = [](Type type) -> QList<QByteArray> {
            switch (type) {
            case Type::Text:
                return { "1", "true", "{}" };
            // JSON has a single number type, so 1.5 shows whether the reader looks for a fraction
            // instead of cutting it off.
            case Type::Integer:
                return { "\"1\"", "1.5", "false" };
            case Type::Boolean:
                return { "\"true\"", "1" };
            case Type::Number:
                return { "\"30\"", "[30]" };
            }
            // The switch returns for all four types; this covers a value outside them, which the
            // language allows an enum to hold.
            return {};
        };
        for (const Schema& schema : schemas()) {
            for (const auto& [key, type] : schema.keys) {
                for (const QByteArray& wrong : wrongValues(type)) {
                    // For Line and port the first row is named Line.port = "1" and has the input
                    // {"port":"1"}. The other keys are absent, which the empty-object rows show to
                    // be accepted, so only the wrong value can cause the refusal.
                    QTest::addRow("%s.%s = %s", schema.record, key, wrong.constData())
                        << QString::fromLatin1(schema.record) << QString::fromLatin1(key)
                        << QByteArray("{\"" + QByteArray(key) + "\":" + wrong + '}');
                }
            }
        }
    }

    void wrongTypeFailsTheRecord()
    {
        QFETCH(QString, record);
        QFETCH(QString, key);
        QFETCH(QByteArray, input);
        const QJsonObject object = parseObject(input);
        // Malformed input would give an empty object, which the readers accept, and the row would
        // then wrongly report an accepted type.
        QCOMPARE(object.size(), 1);
        try {
            reencoderFor(record)(object);
            QFAIL("the wrong type was accepted");
        } catch (const WireFormatError& error) {
            // The error must name both the record and the key, as these are what a reader of the
            // log needs to find the offending member.
            const QString message = QString::fromUtf8(error.what());
            QVERIFY2(message.contains(record) && message.contains(key), error.what());
        }
    }

    void lineWithOnlyLidAndNameWritesAllKeys()
    {
        const Line line = Line::fromJson(parseObject(R"({"name":"Seoul","lid":"k-2"})"));
        QCOMPARE(line.lid.value_or(QString()), QStringLiteral("k-2"));
        QCOMPARE(line.name.value_or(QString()), QStringLiteral("Seoul"));
        // These are optionals, so the negation tests for absence and not for zero or false: a port
        // read as 0 would fail here.
        QVERIFY(!line.type && !line.port && !line.online && !line.data);
        QCOMPARE(line.toJsonText(),
                 QByteArray(R"({"lid":"k-2","name":"Seoul","country":null,"type":null,)"
                            R"("host":null,"port":null,"online":null,"data":null})"));
    }

    void planPriceIsAnyNumberButNotText()
    {
        const Plan whole = Plan::fromJson(parseObject(R"({"pid":1,"price":30})"));
        QVERIFY(whole.price.has_value());
        QCOMPARE(*whole.price, 30.0);
        // A whole price is written with a fraction, so 30 goes out as 30.0, while integer keys
        // such as pid stay bare. The comma in the searched text marks the end of the number; 30.05
        // would not match.
        QVERIFY(whole.toJsonText().contains(R"("price":30.0,)"));

        QCOMPARE(Plan::fromJson(parseObject(R"({"price":0.5})")).price.value_or(-1), 0.5);
        QVERIFY_THROWS_EXCEPTION(WireFormatError, Plan::fromJson(parseObject(R"({"price":"30"})")));
    }
};

// The include below brings in the code moc generates for the test class, needed because the class
// is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestWireRecords)
#include "tst_wire_records.moc"
