/*
 * Checks the building blocks of the signed query one by one and then together, with fixed inputs
 * and no network or clock. LocaleParameters turns a language tag into country and language,
 * QueryString encodes, merges and joins the pairs, and RequestParameters rounds the time, hashes
 * the device identifier and signs. allTenInOrder() runs them all through
 * RequestParameters::build(), so a mistake in one part shows up both there and in that part's own
 * table.
 */
#include "http/client/LocaleParameters.h"
#include "http/client/QueryString.h"
#include "http/client/RequestParameters.h"

#include <QTest>

using namespace kestro;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

// The parameters the service checks every request against, computed without
// a network: locale rules, form encoding, time rounding and the signature.
class RequestParametersTest : public QObject
{
    Q_OBJECT

private slots:
    void localeParameters_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("language");

        // Without a region the country falls back to US, and the language tag gains the same
        // region.
        QTest::newRow("language only") << u"en"_s << u"US"_s << u"en-US"_s;
        QTest::newRow("language only, not English") << u"ja"_s << u"US"_s << u"ja-US"_s;
        QTest::newRow("plain region") << u"fr-CA"_s << u"CA"_s << u"fr-CA"_s;
        QTest::newRow("script and HK") << u"zh-Hant-HK"_s << u"HK"_s << u"zh-Hant-HK"_s;
        // With a script but no region, only the country falls back to US; the language stays
        // "zh-Hant".
        QTest::newRow("script, no region") << u"zh-Hant"_s << u"US"_s << u"zh-Hant"_s;
        QTest::newRow("script and CN") << u"zh-Hans-CN"_s << u"CN"_s << u"zh-Hans-CN"_s;
        QTest::newRow("TW region") << u"zh-TW"_s << u"TW"_s << u"zh-TW"_s;
        QTest::newRow("CN wins over the region rule") << u"en-CN"_s << u"CN"_s << u"en-CN"_s;
        // Retired region codes are replaced by their successors in both results, so DD appears in
        // neither.
        QTest::newRow("retired DD") << u"de-DD"_s << u"DE"_s << u"de-DE"_s;
        QTest::newRow("retired BU") << u"my-BU"_s << u"MM"_s << u"my-MM"_s;
        QTest::newRow("retired FX") << u"fr-FX"_s << u"FR"_s << u"fr-FR"_s;
        QTest::newRow("retired TP") << u"pt-TP"_s << u"TL"_s << u"pt-TL"_s;
        QTest::newRow("retired YD") << u"ar-YD"_s << u"YE"_s << u"ar-YE"_s;
        QTest::newRow("retired ZR") << u"fr-ZR"_s << u"CD"_s << u"fr-CD"_s;
        // The underscore becomes a hyphen and the character set after the dot is dropped.
        QTest::newRow("POSIX form") << u"en_GB.UTF-8"_s << u"GB"_s << u"en-GB"_s;
        QTest::newRow("case normalised") << u"ZH-hant-tw"_s << u"TW"_s << u"zh-Hant-TW"_s;
        // A region may also be three digits, and these are passed on as the country.
        QTest::newRow("numeric region") << u"es-419"_s << u"419"_s << u"es-419"_s;
        QTest::newRow("extensions ignored") << u"de-DE-u-co-phonebk"_s << u"DE"_s << u"de-DE"_s;
        // "C" names no language, so it gives the same result as an empty tag: en-US.
        QTest::newRow("C locale") << u"C"_s << u"US"_s << u"en-US"_s;
        QTest::newRow("empty") << u""_s << u"US"_s << u"en-US"_s;
        // Lower-case "hk" in a language subtag must not count as Hong Kong.
        QTest::newRow("lower-case letters do not match") << u"hk"_s << u"US"_s << u"hk-US"_s;
    }

    void localeParameters()
    {
        QFETCH(QString, tag);
        QFETCH(QString, country);
        QFETCH(QString, language);
        const LocaleParameters parameters = LocaleParameters::fromLanguageTag(tag);
        QCOMPARE(parameters.country, country);
        QCOMPARE(parameters.language, language);
    }

    void formEncoding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("encoded");

        QTest::newRow("unreserved stay") << u"AZaz09-._~"_s << QByteArray("AZaz09-._~");
        QTest::newRow("space is plus") << u"a b"_s << QByteArray("a+b");
        // Since a space is written as a plus, a real plus has to be escaped or the two could not
        // be told apart.
        QTest::newRow("plus itself") << u"a+b"_s << QByteArray("a%2Bb");
        QTest::newRow("reserved characters")
            << u"'/:?&=#%*"_s << QByteArray("%27%2F%3A%3F%26%3D%23%25%2A");
        // Each byte is escaped separately: ü takes two bytes in UTF-8 and 你 takes three, giving
        // five escapes.
        QTest::newRow("UTF-8 bytes, upper-case hex") << u"ü你"_s << QByteArray("%C3%BC%E4%BD%A0");
        QTest::newRow("empty") << u""_s << QByteArray();
    }

    void formEncoding()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, encoded);
        QCOMPARE(QueryString::encode(text), encoded);
    }

    void queryKeepsOrderAndReplacesInPlace()
    {
        // "sign" exists on both sides: it keeps its second place but takes the value "new". "aff"
        // is not there yet, so it goes to the end, and its empty value is still written as "aff=".
        const QueryItems merged
            = QueryString::merge({ { QStringLiteral("x"), QStringLiteral("1") },
                                   { QStringLiteral("sign"), QStringLiteral("old") } },
                                 { { QStringLiteral("aff"), QString() },
                                   { QStringLiteral("sign"), QStringLiteral("new") } });
        QCOMPARE(QueryString::build(merged), QByteArray("x=1&sign=new&aff="));
    }

    void rounding_data()
    {
        QTest::addColumn<qint64>("micros");
        // Expected result after cutting the time down to whole milliseconds and then rounding to
        // the nearest second, with exactly 500 ms going up.
        QTest::addColumn<qint64>("seconds");

        QTest::newRow("499 ms down") << qint64(1'700'000'000'499'000) << qint64(1'700'000'000);
        QTest::newRow("500 ms up") << qint64(1'700'000'000'500'000) << qint64(1'700'000'001);
        // Below the millisecond nothing counts, so 499.999 ms is still 499.
        QTest::newRow("499.999 ms down") << qint64(1'700'000'000'499'999) << qint64(1'700'000'000);
        QTest::newRow("whole second") << qint64(1'700'000'000'000'000) << qint64(1'700'000'000);
        QTest::newRow("999 ms up") << qint64(1'700'000'000'999'000) << qint64(1'700'000'001);
    }

    void rounding()
    {
        QFETCH(qint64, micros);
        QFETCH(qint64, seconds);
        QCOMPARE(RequestParameters::roundedSeconds(std::chrono::microseconds(micros)), seconds);
    }

    void signature_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("digest");

        // Digests computed outside the client with md5sum.
        QTest::newRow("POST login") << QByteArray("POST") << u"/api/v1/user/login"_s
                                    << qint64(1700000000) << u"16a1d165101d74d4bf3e8e0e7ba286ab"_s;
        // Differs from the row above in method, path and second, the three inputs that vary
        // besides the secret.
        QTest::newRow("GET info") << QByteArray("GET") << u"/api/v1/user/info"_s
                                  << qint64(1700000001) << u"26d4d2e2e3110ab66bcd3810623030c8"_s;
    }

    void signature()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(qint64, seconds);
        QFETCH(QString, digest);
        QCOMPARE(RequestParameters::sign(method, path, seconds, kSecret), digest);
    }

    void allTenInOrder()
    {
        RequestParameters::Inputs inputs;
        inputs.method = "POST";
        inputs.path = QStringLiteral("/api/v1/user/login");
        // Sent only as a digest, which is the did value in the expected query.
        inputs.deviceId = QStringLiteral("0123456789abcdef0123456789abcdef");
        // Has no region, so the query has to show country=US and language=ja-US.
        inputs.languageTag = QStringLiteral("ja");
        inputs.os = OsKind::MacOS;
        inputs.osVersion = QStringLiteral("14.2.1");
        inputs.deviceName = QStringLiteral("kim's macOS");
        inputs.buildNumber = QStringLiteral("57");
        // 499.999 ms rounds down to 1700000000. With the same method, path and secret, sign must
        // therefore equal the digest of the "POST login" row above.
        inputs.now = 1'700'000'000'499'999us;
        inputs.signingSecret = kSecret;

        const QByteArray query = QueryString::build(RequestParameters::build(inputs));
        // One comparison of the whole text covers the order, the escaping and the empty aff. The
        // apostrophe and the space in the device name come out as %27 and a plus.
        QCOMPARE(query,
                 QByteArray("aff=&did=8516ac99dc60603295de7bdb6a153530&country=US&language=ja-US"
                            "&os=darwin&osv=14.2.1&dn=kim%27s+macOS&version=57"
                            "&sign=16a1d165101d74d4bf3e8e0e7ba286ab&_t=1700000000"));
    }

    void emptyDeviceIdGivesEmptyDid()
    {
        // MD5 of empty input is itself a 32-digit value, so an empty identifier has to skip the
        // hashing to give an empty result.
        QCOMPARE(RequestParameters::deviceDigest(QString()), QString());
    }

    void osNames()
    {
        // These names go out as the os parameter, so a changed spelling would change the query
        // sent.
        QCOMPARE(RequestParameters::osName(OsKind::MacOS), QStringLiteral("darwin"));
        QCOMPARE(RequestParameters::osName(OsKind::Windows), QStringLiteral("win"));
        QCOMPARE(RequestParameters::osName(OsKind::Linux), QStringLiteral("linux"));
    }

private:
    // Goes into both digests in signature_data() and into the sign value in allTenInOrder().
    // Changing it means computing all of them again.
    static inline const QByteArray kSecret = QByteArrayLiteral("abcdefghijklmnopqrstuvwxyz012345");
};

// Nothing here needs a display, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(RequestParametersTest)
#include "tst_request_parameters.moc"
