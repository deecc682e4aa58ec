/*
 * Fixes the JSON bodies of the request records byte by byte. Each row builds a record, encodes it
 * with toJsonText while the table is filled, and stores only the resulting bytes, so one comparing
 * slot serves records of different types. Most records appear both untouched and filled, to show
 * what a member sends when nobody set it.
 */
#include "http/model/request/DelDevice.h"
#include "http/model/request/LineConnect.h"
#include "http/model/request/Login.h"
#include "http/model/request/Register.h"
#include "http/model/request/RequestOrderBean.h"

#include <QTest>

using namespace kestro;

class TestRequestRecords : public QObject
{
    Q_OBJECT
private slots:
    // The service reads fixed keys: every one is written, in this order, and
    // members a screen left alone go as empty texts rather than null.
    void bodies_data()
    {
        // Holds text that is already encoded, so an error in toJsonText strikes while the table is
        // being built and not in bodies().
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("Login untouched")
            << Login {}.toJsonText() << QByteArray(R"({"email":"","password":""})");
        // The password has one quote and one backslash, p"w\1, and each gains a backslash in the
        // body: p\"w\\1.
        QTest::newRow("Login") << Login { .email = QStringLiteral("a@b.c"),
                                          .password = QStringLiteral("p\"w\\1") }
                                      .toJsonText()
                               << QByteArray("{\"email\":\"a@b.c\",\"password\":\"p\\\"w\\\\1\"}");
        QTest::newRow("Register untouched")
            << Register {}.toJsonText()
            << QByteArray(R"({"email":"","password":"","password2":"","email_code":"",)"
                          R"("invite_code":""})");
        // Only the two passwords are set. The other three keys still go out as empty texts, and
        // the non-ASCII character stays as UTF-8.
        QTest::newRow("Register for a password change")
            << Register { .password = QStringLiteral("old"), .password2 = QStringLiteral("新") }
                   .toJsonText()
            << QByteArray(R"({"email":"","password":"old","password2":"新","email_code":"",)"
                          R"("invite_code":""})");
        QTest::newRow("Register filled")
            << Register { .email = QStringLiteral("a@b.c"),
                          .password = QStringLiteral("pw"),
                          .password2 = QStringLiteral("pw"),
                          .emailCode = QStringLiteral("123456"),
                          .inviteCode = QStringLiteral("AB") }
                   .toJsonText()
            << QByteArray(R"({"email":"a@b.c","password":"pw","password2":"pw",)"
                          R"("email_code":"123456","invite_code":"AB"})");
        QTest::newRow("LineConnect")
            << LineConnect { .lid = QStringLiteral("jp-1"),
                             .mode = QStringLiteral("global"),
                             .ads = 1,
                             .interfaces = QStringLiteral("tun") }
                   .toJsonText()
            << QByteArray(R"({"lid":"jp-1","mode":"global","ads":1,"interfaces":"tun"})");
        // The number ads has a default of 0, where the texts default to empty.
        QTest::newRow("LineConnect untouched")
            << LineConnect {}.toJsonText()
            << QByteArray(R"({"lid":"","mode":"","ads":0,"interfaces":""})");
        QTest::newRow("DelDevice") << DelDevice { .did = QStringLiteral("D9") }.toJsonText()
                                   << QByteArray(R"({"did":"D9"})");
        // The trade number is the exception to the rule above: left unset it is sent as null,
        // because this member can be absent.
        QTest::newRow("order without trade number")
            << RequestOrderBean { .pid = 3, .pm = QStringLiteral("ali") }.toJsonText()
            << QByteArray(R"({"pid":3,"trade_no":null,"pm":"ali"})");
        // Assigning even a default QString makes the member present, so it is sent as an empty
        // text. Together with the row before, this keeps "no number" and "empty number" apart.
        QTest::newRow("order with empty trade number")
            << RequestOrderBean { .pid = 3, .tradeNo = QString(), .pm = QStringLiteral("ali") }
                   .toJsonText()
            << QByteArray(R"({"pid":3,"trade_no":"","pm":"ali"})");
        // The pm member is a plain text, so a default QString gives an empty text here too and not
        // null.
        QTest::newRow("order with trade number")
            << RequestOrderBean { .pid = 12, .tradeNo = QStringLiteral("T-1"), .pm = QString() }
                   .toJsonText()
            << QByteArray(R"({"pid":12,"trade_no":"T-1","pm":""})");
    }

    void bodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        // A comparison of bytes, so a changed key order or added white space fails even where the
        // JSON would mean the same.
        QCOMPARE(body, expected);
    }
};

QTEST_GUILESS_MAIN(TestRequestRecords)
#include "tst_request_records.moc"
