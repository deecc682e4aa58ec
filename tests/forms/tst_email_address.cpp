/*
 * Checks EmailAddress::isValid against a table of addresses, each paired with the verdict it must
 * give. The data slot builds the rows, and Qt Test then calls the slot of the same name without
 * the _data suffix once per row. Accepted addresses come first, several sitting exactly on a
 * length limit; the refused ones mostly break a single rule, so a failing row's name points at the
 * rule that moved.
 */
#include "forms/EmailAddress.h"

#include <QTest>

using namespace kestro;

class TestEmailAddress : public QObject
{
    Q_OBJECT
private slots:
    void acceptsWhatTheServiceTakes_data()
    {
        // The names and types here must match the QFETCH calls below, and each row streams its
        // values in this column order.
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        const QString local64(64, u'a');
        // 64 + "@" + a domain that brings the whole to exactly 254.
        const QString domain189 = QString(63, u'b') + u'.' + QString(63, u'c') + u'.'
            + QString(57, u'd') + QStringLiteral(".com");
        // Guards the arithmetic: 63 + 1 + 63 + 1 + 57 + 4 = 189, and 64 + 1 + 189 = 254. If a
        // length above is edited wrongly, this stops the slot before a row is added.
        QVERIFY((local64 + u'@' + domain189).size() == 254);

        QTest::newRow("plain") << "user@example.com" << true;
        QTest::newRow("dots and specials")
            << "first.last+tag!#$%&'*/=?^_`{|}~-@mail.example.org" << true;
        QTest::newRow("hyphen inside a label") << "a@my-host.example.co" << true;
        QTest::newRow("digits in labels, not at the end") << "a@123.example2.io" << true;
        // Pairs with the Latin-1 row below: U+7528 is accepted unquoted, while U+00E9 is refused.
        QTest::newRow("beyond Latin-1 in the local part")
            << QStringLiteral("用户@example.cn") << true;
        QTest::newRow("quoted local part") << "\"john doe\"@example.com" << true;
        // Without the C++ escapes the local part is "a\"b", where the backslash lets a quote stand
        // inside; the refused row below drops that backslash.
        QTest::newRow("quoted with an escaped quote") << "\"a\\\"b\"@example.com" << true;
        QTest::newRow("IPv4 literal") << "a@[192.168.0.1]" << true;
        QTest::newRow("IPv6 literal, any case") << "a@[IPv6:2001:db8::1]" << true;
        QTest::newRow("64-character local part")
            << local64 + QStringLiteral("@example.com") << true;
        QTest::newRow("254 characters") << local64 + u'@' + domain189 << true;

        QTest::newRow("blanks around (callers trim first)") << " user@example.com " << false;
        QTest::newRow("one-label domain") << "user@localhost" << false;
        QTest::newRow("65-character local part")
            << QString(65, u'a') + QStringLiteral("@example.com") << false;
        QTest::newRow("255 characters") << local64 + u'@' + u'e' + domain189 << false;
        QTest::newRow("no @") << "user.example.com" << false;
        QTest::newRow("empty local part") << "@example.com" << false;
        QTest::newRow("empty domain") << "user@" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("leading dot") << ".user@example.com" << false;
        QTest::newRow("doubled dot") << "us..er@example.com" << false;
        QTest::newRow("space in an atom") << "us er@example.com" << false;
        QTest::newRow("Latin-1 letter in an atom")
            << QStringLiteral("jos\u00e9@example.com") << false;
        QTest::newRow("unclosed quote") << "\"john@example.com" << false;
        QTest::newRow("quote inside quotes") << "\"a\"b\"@example.com" << false;
        QTest::newRow("label starting with a hyphen") << "a@-host.example.com" << false;
        QTest::newRow("label ending with a hyphen") << "a@host-.example.com" << false;
        // One more than the 63 characters that the b and c labels of domain189 use.
        QTest::newRow("64-character label")
            << QStringLiteral("a@") + QString(64, u'x') + QStringLiteral(".com") << false;
        // Without brackets this is read as a domain name, whose last label is "4"; the bracketed
        // form above is accepted.
        QTest::newRow("top-level name ending in a digit") << "a@1.2.3.4" << false;
        QTest::newRow("underscore in the domain") << "a@my_host.com" << false;
        QTest::newRow("empty label") << "a@example..com" << false;
        QTest::newRow("IPv4 out of range") << "a@[256.1.1.1]" << false;
        QTest::newRow("IPv4 too short") << "a@[1.2.3]" << false;
        QTest::newRow("IPv6 without its prefix") << "a@[2001:db8::1]" << false;
        QTest::newRow("IPv6 prefix, IPv4 address") << "a@[ipv6:1.2.3.4]" << false;
        QTest::newRow("IPv6 with a zone") << "a@[ipv6:fe80::1%eth0]" << false;
        QTest::newRow("IPv6 garbage") << "a@[ipv6:zz::1]" << false;
    }
    void acceptsWhatTheServiceTakes()
    {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        QCOMPARE(EmailAddress::isValid(address), valid);
    }
};

// Starts a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestEmailAddress)
#include "tst_email_address.moc"
