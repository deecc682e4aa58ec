// The shipped catalogues as data: completeness, the texts the rest of the
// client relies on, and the statement markup.
#include "l10n/MessageCatalogue.h"
#include "l10n/S.h"
#include "shared/BuildConfig.h"

#include <QRegularExpression>
#include <QTest>

using namespace kestro;
using namespace Qt::StringLiterals;

namespace {

// Goes into the catalogues through testConfig and is then looked for in the finished links, so a
// text with a fixed address of its own would fail.
const QString kWebsite = u"https://legal.example.test"_s;

BuildConfig testConfig()
{
    BuildConfig config;
    config.website = kWebsite;
    return config;
}

// Loads a catalogue that has to exist. A missing one ends the whole run through qFatal, since
// there is nothing to return; tests that expect a name to be absent call builtIn directly.
MessageCatalogue catalogue(const QString& name)
{
    std::optional<MessageCatalogue> loaded = MessageCatalogue::builtIn(name, testConfig());
    if (!loaded)
        qFatal("catalogue %s not shipped", qUtf8Printable(name));
    return *loaded;
}

// Kept in sorted order, because shippedNames compares this list, with en in front, element by
// element against builtInNames.
const QStringList kTranslations { u"ja_JP"_s, u"ko_KR"_s, u"zh_CN"_s, u"zh_TW"_s };

// The markers in a text, sorted but with repeats kept. "%2 of %1" and "%1: %2" both give %1, %2
// and count as equal, while a text using %1 twice does not match one using it once.
QStringList markers(const QString& text)
{
    // Takes exactly one digit, so %10 would be seen as %1.
    static const QRegularExpression marker(u"%[0-9]"_s);
    QStringList found;
    for (auto it = marker.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    found.sort();
    return found;
}

} // namespace

class TestCatalogues : public QObject
{
    Q_OBJECT
private slots:
    // At this level a name must match a catalogue exactly: en_US is not served by en. Reaching en
    // from en_US is the work of S, which tst_l10n_lookup tests.
    void shippedNames()
    {
        QCOMPARE(MessageCatalogue::builtInNames(), QStringList({ u"en"_s }) + kTranslations);
        QVERIFY(!MessageCatalogue::builtIn(u"fr_FR"_s, testConfig()));
        QVERIFY(!MessageCatalogue::builtIn(u"en_US"_s, testConfig()));
    }

    // English holds exactly the keys the code has accessors for; each
    // translation holds all of them but the ones left to English on purpose.
    void completeness_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString& name : QStringList({ u"en"_s }) + kTranslations)
            QTest::newRow(qPrintable(name)) << name;
    }
    void completeness()
    {
        QFETCH(QString, name);
        const MessageCatalogue english = catalogue(u"en"_s);
        const MessageCatalogue tested = catalogue(name);
        QCOMPARE(tested.localeName(), name);
        QStringList accessorKeys;
        for (const S::Accessor& accessor : S::allAccessors())
            accessorKeys << QString::fromLatin1(accessor.key);
        // The comparison with keys() goes element by element, so this settles the expected order:
        // by character code, upper case before lower case.
        accessorKeys.sort();
        // The one key left untranslated: its English text is the default.
        const QStringList englishOnly { u"VIP_Member"_s };
        QStringList expected = accessorKeys;
        // A translation that contains VIP_Member fails just as one that lacks another key does. A
        // new English-only key has to be added to the list above.
        if (name != u"en"_s) {
            for (const QString& key : englishOnly)
                expected.removeOne(key);
        }
        QCOMPARE(tested.keys(), expected);
        // Both message calls in this loop are dereferenced unchecked. The key comes from the
        // tested catalogue itself, and the en row holds English to the full list of accessor keys.
        for (const QString& key : tested.keys()) {
            const QString text = *tested.message(key);
            QVERIFY2(!text.trimmed().isEmpty(), qPrintable(key));
            QVERIFY2(!text.contains(u"{website}"_s), qPrintable(key));
            // Filled-in texts keep every marker the code fills, in any order.
            QVERIFY2(markers(text) == markers(*english.message(key)), qPrintable(key));
        }
    }

    // Pairs of keys that must show one text in each language. Five languages with three pairs give
    // 15 rows.
    void sameText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        for (const QString& name : QStringList({ u"en"_s }) + kTranslations) {
            // addRow formats in the manner of printf and needs a char pointer; the named array
            // keeps those bytes alive for all three calls.
            const QByteArray n = name.toLatin1();
            QTest::addRow("%s Update/update", n.constData()) << name << u"Update"_s << u"update"_s;
            QTest::addRow("%s sign-in statements", n.constData())
                << name << u"sign_in_Statement_android"_s << u"sign_in_Statement_ios"_s;
            QTest::addRow("%s purchase statements", n.constData())
                << name << u"Subscription_Statement_android"_s << u"Subscription_Statement_ios"_s;
        }
    }
    void sameText()
    {
        QFETCH(QString, name);
        QFETCH(QString, first);
        QFETCH(QString, second);
        const MessageCatalogue tested = catalogue(name);
        // Two missing keys would both give an empty optional and compare equal, so the first must
        // be shown to exist.
        QVERIFY(tested.message(first).has_value());
        QCOMPARE(tested.message(first), tested.message(second));
    }

    void supportLabels_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString& name : QStringList({ u"en"_s }) + kTranslations)
            QTest::newRow(qPrintable(name)) << name;
    }
    // English uses the same word for both keys, while each translation must tell them apart.
    void supportLabels()
    {
        QFETCH(QString, name);
        const MessageCatalogue tested = catalogue(name);
        const QString contact = tested.message(u"Contact_Customer_Service"_s).value_or(QString());
        const QString support = tested.message(u"Support"_s).value_or(QString());
        // A missing key reads as empty text here. Without this check a translation lacking the
        // contact label would pass, simply because empty differs from the support label.
        QVERIFY(!contact.isEmpty());
        if (name == u"en"_s) {
            QCOMPARE(contact, u"Support"_s);
            QCOMPARE(support, u"Support"_s);
        } else {
            QVERIFY2(contact != support, qPrintable(contact));
        }
    }

    void statementMarkup_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        for (const QString& name : QStringList({ u"en"_s }) + kTranslations) {
            for (const char* key :
                 { "sign_in_Statement_android", "sign_in_Statement_ios",
                   "Subscription_Statement_android", "Subscription_Statement_ios" })
                QTest::newRow(qPrintable(name + u' ' + QLatin1String(key)))
                    << name << QString::fromLatin1(key);
        }
    }
    // Checks the shape of each statement whatever its language: one div around two links, the
    // terms before the privacy policy. A missing key reads as empty text and fails at the first
    // check.
    void statementMarkup()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        const QString text = catalogue(name).message(key).value_or(QString());
        QVERIFY(text.startsWith(u"<div>"_s));
        QVERIFY(text.endsWith(u"</div>"_s));
        QCOMPARE(text.count(u"<div>"_s), 1);
        // With two links in all and both expected addresses found below, there is no room for a
        // third link leading elsewhere.
        QCOMPARE(text.count(u"<a href="_s), 2);
        // indexOf gives -1 for a link that is absent. Requiring terms above 0 rules that out, and
        // requiring privacy above terms covers both its absence and the order.
        const qsizetype terms = text.indexOf(u"<a href=\""_s % kWebsite % u"/terms.html\">"_s);
        const qsizetype privacy = text.indexOf(u"<a href=\""_s % kWebsite % u"/privacy.html\">"_s);
        QVERIFY2(terms > 0, qPrintable(text));
        QVERIFY2(privacy > terms, qPrintable(text));
    }

    // Whole statements in two languages, to pin the pieces and the spacing.
    void statementText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        const QString terms = u"<a href=\""_s % kWebsite % u"/terms.html\">"_s;
        const QString privacy = u"<a href=\""_s % kWebsite % u"/privacy.html\">"_s;
        // The match is character for character, including the space between the last link and the
        // full stop.
        QTest::newRow("en purchase")
            << u"en"_s << u"Subscription_Statement_ios"_s
            << u"<div>Finish the purchase will be consider to agree with the "_s % terms
                % u"Service Agreement</a> and "_s % privacy % u"Privacy Policy</a> .</div>"_s;
        // Unlike the English statement, this one goes on after the second link, so text behind the
        // links is covered too.
        QTest::newRow("zh_TW sign-in")
            << u"zh_TW"_s << u"sign_in_Statement_android"_s
            << u"<div>登錄即代表同意"_s % terms % u"《用戶服務條款》</a> 、 "_s % privacy
                % u"《隱私協議》</a>等，接受免除或者限制責任、訴訟管轄約定等條款</div>"_s;
    }
    void statementText()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QFETCH(QString, text);
        QCOMPARE(catalogue(name).message(key).value_or(QString()), text);
    }

    void givenTranslations_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        // The application name must read the same in all five catalogues, so it gets a row for
        // each; the rows after these pin single texts.
        for (const QString& name : QStringList({ u"en"_s }) + kTranslations)
            QTest::newRow(qPrintable(name + u" app_name"_s))
                << name << u"app_name"_s << u"Kestro VPN"_s;
        QTest::newRow("zh_CN Direct") << u"zh_CN"_s << u"Direct"_s << u"关闭代理"_s;
        QTest::newRow("zh_CN E10005")
            << u"zh_CN"_s << u"E10005"_s
            << u"此设备注册账号数量过多，请使用之前的账号登录或用其他的设备注册"_s;
        QTest::newRow("zh_TW Disconnected") << u"zh_TW"_s << u"Disconnected"_s << u"已斷開"_s;
        QTest::newRow("zh_TW E10017") << u"zh_TW"_s << u"E10017"_s << u"請求支付失敗，try again"_s;
        QTest::newRow("ko_KR E1003")
            << u"ko_KR"_s << u"E1003"_s << u"인증 정보가 만료되었습니다. 다시 로그인해주세요."_s;
        QTest::newRow("ko_KR Direct") << u"ko_KR"_s << u"Direct"_s << u"프록시 사용 안 함"_s;
        QTest::newRow("ja_JP adapter_tunnel")
            << u"ja_JP"_s << u"adapter_tunnel"_s << u"アダプターチュネルモード"_s;
        QTest::newRow("ja_JP About") << u"ja_JP"_s << u"About"_s << u"について"_s;
        QTest::newRow("en d") << u"en"_s << u"d"_s << u"D"_s;
        QTest::newRow("en E1001")
            << u"en"_s << u"E1001"_s
            << u"The server cannot validate the signatures, please correct your device time"_s;
    }
    // A key missing from the catalogue reads as empty text and so fails against the expected one.
    void givenTranslations()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QFETCH(QString, text);
        QCOMPARE(catalogue(name).message(key).value_or(QString()), text);
    }

    // A translator's file is checked at build time; at run time a damaged one
    // must still never put a blank or a non-text on screen.
    void readingJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("texts") << QByteArray(R"({"a":"A","b":"{website}/x"})") << true
                               << QStringList { u"a"_s, u"b"_s };
        // Only f survives: a is empty, b is a number and c is an object. Each is dropped by
        // itself, the rest of the catalogue stays usable, and the d inside c is not lifted out.
        QTest::newRow("empty text and non-texts left out")
            << QByteArray(R"({"a":"","b":3,"c":{"d":"e"},"f":"F"})") << true
            << QStringList { u"f"_s };
        // Broken JSON, or a top level that is not an object, rejects the catalogue as a whole,
        // unlike a single bad entry.
        QTest::newRow("not JSON") << QByteArray("{\"a\":") << false << QStringList();
        QTest::newRow("an array") << QByteArray(R"(["a"])") << false << QStringList();
    }
    void readingJson()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, readable);
        QFETCH(QStringList, keys);
        // Has to come before the call that logs. It also makes the warning compulsory, since Qt
        // Test fails a test whose announced message never arrives.
        if (!readable)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"cannot be read"_s));
        const std::optional<MessageCatalogue> read
            = MessageCatalogue::fromJson(u"xx"_s, json, testConfig());
        QCOMPARE(read.has_value(), readable);
        // An unreadable row is finished here; below this point the optional is dereferenced.
        if (!read)
            return;
        QCOMPARE(read->keys(), keys);
        // Only the first row expects b, with the placeholder replaced by the website. In the
        // second row b is a number and has been left out.
        if (keys.contains(u"b"_s))
            QCOMPARE(read->message(u"b"_s), std::optional(kWebsite + u"/x"_s));
    }
};

QTEST_GUILESS_MAIN(TestCatalogues)
#include "tst_l10n_catalogues.moc"
