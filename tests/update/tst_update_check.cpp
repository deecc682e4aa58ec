/*
 * Checks the update logic in two separate stages, without network or window. The first stage feeds
 * raw response bodies to decodeUpdate and expects either an equal Update or an error naming the
 * step that failed. The second hands ready-made Update values to decideUpdate and compares the
 * resulting offer field by field. Both are table-driven: Qt Test calls a function's _data partner
 * first, then runs the function once per row, so rows share nothing but the constants and builders
 * at the top.
 */
#include "update/UpdateDecision.h"
#include "update/UpdateDecoder.h"

#include <QTest>

using namespace kestro;
using namespace Qt::StringLiterals;

// Table cells travel through Qt's meta-type system, so a type used in addColumn and QFETCH has to
// be known to it.
Q_DECLARE_METATYPE(kestro::Update)
Q_DECLARE_METATYPE(kestro::OsKind)
Q_DECLARE_METATYPE(kestro::UpdateCheckVariant)
Q_DECLARE_METATYPE(kestro::UpdateOffer)

namespace {

// Standard alphabet, padding kept and no line breaks: the strict form that the rows below damage
// in one way at a time.
QByteArray base64(const QByteArray& json)
{
    return json.toBase64();
}

// The tables are built around version 42: build 41 is one behind, 42 is equal and 43 is ahead.
// Changing the version here shifts the meaning of those rows.
const UpdateItem kRelease {
    .version = 42,
    .name = u"2.1.0"_s,
    .force = 1,
    .url = u"https://download.example/get"_s,
    .msg = u"Faster connects"_s,
};

Update onlyMac(UpdateItem item)
{
    return { .mac = std::move(item) };
}

// An empty optional stands for a document without the member, which is a different input from
// force 0.
UpdateItem withForce(std::optional<qint64> force)
{
    UpdateItem item = kRelease;
    item.force = force;
    return item;
}

// At start-up this is the whole title. The About variant appends a blank and the release name, and
// the blank stays even when there is no name.
const QString kTitle = u"New version found"_s;

} // namespace

// The update check without its window: decoding the document, and what a
// client of each platform shows for it.
class UpdateCheckTest : public QObject
{
    Q_OBJECT

private slots:
    // Rows that expect an error carry a default Update only to fill the third column; decode()
    // returns before looking at it.
    void decode_data()
    {
        QTest::addColumn<QByteArray>("body");
        // Part of the error text that names the failing step; empty: decodes.
        QTest::addColumn<QString>("error");
        QTest::addColumn<Update>("expected");

        const QByteArray full = R"({"mac":{"version":42,"name":"2.1.0","force":1,)"
                                R"("url":"https://download.example/get","msg":"Faster connects"}})";
        // Blanks and line breaks around the Base64 text are tolerated; the same characters within
        // it are not, as a later row shows.
        QTest::newRow("blank-padded body")
            << QByteArray(" \r\n\t" + base64(full) + "\n\n  ") << QString() << onlyMac(kRelease);
        QTest::newRow("all three entries")
            << base64(R"({"windows":{"version":1},"mac":{"version":2},"ubuntu":{"version":3}})")
            << QString()
            << Update { .windows = UpdateItem { .version = 1 },
                        .mac = UpdateItem { .version = 2 },
                        .ubuntu = UpdateItem { .version = 3 } };
        QTest::newRow("unknown members ignored")
            << base64(R"({"mac":{"version":42,"beta":true},"linux":[]})") << QString()
            << onlyMac({ .version = 42 });

        // Four characters, so the length is right and the stray one alone must cause the refusal.
        QTest::newRow("bad Base64: stray character")
            << QByteArray("e30*") << u"Base64"_s << Update();
        // Position 8 lies between two complete groups of four, so even a break at a group boundary
        // is refused.
        QTest::newRow("bad Base64: line break inside")
            << QByteArray(base64(full).insert(8, '\n')) << u"Base64"_s << Update();
        QTest::newRow("bad Base64: padding missing")
            << QByteArray("e2E") << u"Base64"_s << Update();
        // Each half would be complete Base64 by itself; padding may only close the whole text.
        QTest::newRow("bad Base64: padding inside")
            << QByteArray("e30=e30=") << u"Base64"_s << Update();
        // A brace is outside the Base64 alphabet, so unencoded JSON stops at the first step and
        // there is no fallback that parses it directly.
        QTest::newRow("bad Base64: plain JSON") << full << u"Base64"_s << Update();
        // Trimming leaves nothing, which counts as valid Base64 and valid UTF-8, so the JSON step
        // is the one that reports it.
        QTest::newRow("empty body") << QByteArray(" \n") << u"JSON"_s << Update();

        QTest::newRow("invalid UTF-8: lone continuation byte")
            << base64("{\"mac\":{\"msg\":\"\x80\"}}") << u"UTF-8"_s << Update();
        // C0 AF spells U+002F in two bytes although one is enough, and UTF-8 allows only the
        // shortest form.
        QTest::newRow("invalid UTF-8: overlong slash")
            << base64("{\"mac\":{\"msg\":\"\xC0\xAF\"}}") << u"UTF-8"_s << Update();
        // ED A0 80 works out to U+D800, half of a surrogate pair, which UTF-8 may not encode.
        QTest::newRow("invalid UTF-8: encoded surrogate")
            << base64("{\"mac\":{\"msg\":\"\xED\xA0\x80\"}}") << u"UTF-8"_s << Update();
        // The JSON is complete before the two leftover bytes. Expecting the UTF-8 error fixes the
        // order: the encoding is checked before the parser sees the text.
        QTest::newRow("invalid UTF-8: sequence cut off at the end")
            << base64("{}\xE2\x82") << u"UTF-8"_s << Update();
        QTest::newRow("valid UTF-8 text")
            << base64("{\"mac\":{\"msg\":\"\xE6\x9B\xB4\xE6\x96\xB0 \xF0\x9F\x9A\x80\"}}")
            << QString() << onlyMac({ .msg = u"更新 🚀"_s });

        QTest::newRow("byte order mark skipped")
            << base64("\xEF\xBB\xBF{\"windows\":{\"version\":7}}") << QString()
            << Update { .windows = UpdateItem { .version = 7 } };

        QTest::newRow("not JSON") << base64("{\"mac\":") << u"JSON"_s << Update();
        // Well-formed JSON, so it passes the parser and is refused by the later check that the top
        // level is an object.
        QTest::newRow("top-level array")
            << base64(R"([{"mac":{"version":42}}])") << u"object"_s << Update();
        // Qt's parser already refuses a bare value; either way it is no document.
        QTest::newRow("top-level number") << base64("42") << u"JSON"_s << Update();

        // The expected text holds both the entry and the member, so the message has to say where
        // in the document the fault lies.
        QTest::newRow("version as string")
            << base64(R"({"mac":{"version":"42"}})") << u"mac: UpdateItem.version"_s << Update();
        QTest::newRow("version with a fraction")
            << base64(R"({"windows":{"version":4.5}})") << u"UpdateItem.version"_s << Update();
        QTest::newRow("force as boolean") << base64(R"({"mac":{"version":42,"force":true}})")
                                          << u"UpdateItem.force"_s << Update();
        QTest::newRow("url as number")
            << base64(R"({"mac":{"url":7}})") << u"UpdateItem.url"_s << Update();
        // No client takes it, but a broken document is broken as a whole.
        QTest::newRow("unused entry badly typed")
            << base64(R"({"mac":{"version":42},"ubuntu":{"name":3}})") << u"ubuntu"_s << Update();
        // Here the entry itself has the wrong type, so the error names the field of Update rather
        // than one of UpdateItem.
        QTest::newRow("entry as string")
            << base64(R"({"mac":"42"})") << u"Update.mac"_s << Update();

        QTest::newRow("entry null")
            << base64(R"({"mac":null,"windows":null})") << QString() << Update();
        QTest::newRow("entry absent") << base64("{}") << QString() << Update();
        // Null members read as absent ones, but the entry is still expected to be there, unlike in
        // the null entry row above.
        QTest::newRow("members null")
            << base64(R"({"mac":{"version":null,"name":null,"force":null,"url":null,"msg":null}})")
            << QString() << onlyMac({});
        // The decoder keeps the number as it came; what a force value means is left to
        // decideUpdate.
        QTest::newRow("force 0") << base64(R"({"mac":{"version":42,"force":0}})") << QString()
                                 << onlyMac({ .version = 42, .force = 0 });
        QTest::newRow("force 2") << base64(R"({"mac":{"version":42,"force":2}})") << QString()
                                 << onlyMac({ .version = 42, .force = 2 });
        QTest::newRow("force absent")
            << base64(R"({"mac":{"version":42}})") << QString() << onlyMac({ .version = 42 });
        QTest::newRow("name absent") << base64(R"({"mac":{"version":42,"msg":"m"}})") << QString()
                                     << onlyMac({ .version = 42, .msg = u"m"_s });
    }

    void decode()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        QFETCH(Update, expected);

        const UpdateDecodeResult result = decodeUpdate(body);
        // A non-empty error column selects the failure branch. It needs its own branch because
        // contains() with an empty string is true for any message.
        if (!error.isEmpty()) {
            QVERIFY(!result.ok());
            QVERIFY2(result.error.contains(error), qPrintable(result.error));
            return;
        }
        QVERIFY2(result.ok(), qPrintable(result.error));
        QVERIFY(result.error.isEmpty());
        // The document may be dereferenced only after ok() has been verified above; QVERIFY2
        // leaves the function when that fails.
        QVERIFY(*result.document == expected);
        // The debug log's text of it is the same document again.
        const UpdateDecodeResult again = decodeUpdate(result.document->toJsonText().toBase64());
        QVERIFY2(again.ok(), qPrintable(again.error));
        QVERIFY(*again.document == expected);
    }

    void decide_data()
    {
        QTest::addColumn<Update>("document");
        QTest::addColumn<OsKind>("os");
        QTest::addColumn<UpdateCheckVariant>("variant");
        QTest::addColumn<QString>("buildNumber");
        QTest::addColumn<UpdateOffer>("expected");

        using enum OsKind;
        using enum UpdateCheckVariant;
        // Covers failed checks and cases with nothing to say, so the remaining fields must keep
        // their defaults too.
        const UpdateOffer nothing;
        const UpdateOffer latest { .kind = UpdateOffer::Kind::LatestVersion };
        const UpdateOffer forcedAtStart { .kind = UpdateOffer::Kind::Dialog,
                                          .title = kTitle,
                                          .text = u"Faster connects"_s,
                                          .forced = true,
                                          .url = QUrl(u"https://download.example/get"_s) };
        // The About offer differs from the start-up one in the title alone: "New version found"
        // becomes "New version found 2.1.0".
        UpdateOffer forcedInAbout = forcedAtStart;
        forcedInAbout.title = kTitle + u" 2.1.0"_s;
        UpdateOffer optionalInAbout = forcedInAbout;
        optionalInAbout.forced = false;

        // The three entries are identical, so differing results among these rows come from
        // platform, variant and build number. Linux gets nothing even with a higher version in its
        // entry.
        const Update everywhere { .windows = kRelease, .mac = kRelease, .ubuntu = kRelease };

        QTest::newRow("Windows, equal, start-up")
            << everywhere << Windows << StartUp << u"42"_s << nothing;
        QTest::newRow("Windows, equal, About")
            << everywhere << Windows << About << u"42"_s << latest;
        QTest::newRow("macOS, equal, start-up")
            << everywhere << MacOS << StartUp << u"42"_s << nothing;
        QTest::newRow("macOS, equal, About") << everywhere << MacOS << About << u"42"_s << latest;
        // A client ahead of the release, 43 against 42, is told it has the latest version, just
        // like an equal one.
        QTest::newRow("macOS, client newer, About")
            << everywhere << MacOS << About << u"43"_s << latest;
        QTest::newRow("Linux, higher, start-up")
            << everywhere << Linux << StartUp << u"41"_s << nothing;
        QTest::newRow("Linux, higher, About") << everywhere << Linux << About << u"41"_s << nothing;
        QTest::newRow("Linux, equal, About") << everywhere << Linux << About << u"42"_s << nothing;

        QTest::newRow("Windows, one higher forced, start-up")
            << everywhere << Windows << StartUp << u"41"_s << forcedAtStart;
        QTest::newRow("macOS, one higher forced, start-up")
            << everywhere << MacOS << StartUp << u"41"_s << forcedAtStart;
        QTest::newRow("Windows, one higher forced, About")
            << everywhere << Windows << About << u"41"_s << forcedInAbout;
        QTest::newRow("macOS, one higher forced, About")
            << everywhere << MacOS << About << u"41"_s << forcedInAbout;
        // Of the values tried, only 1 forces the update; 0, 2 and an absent member all give the
        // optional dialog.
        for (const auto& [label, force] : { std::pair { "0", std::optional<qint64>(0) },
                                            std::pair { "2", std::optional<qint64>(2) },
                                            std::pair { "absent", std::optional<qint64>() } }) {
            QTest::addRow("macOS, force %s, About", label)
                << onlyMac(withForce(force)) << MacOS << About << u"41"_s << optionalInAbout;
        }

        // Each platform reads its own entry, not the first one there.
        const Update split { .windows = UpdateItem { .version = 42 }, .mac = kRelease };
        // The windows entry has a version and nothing else. Text, url or the forced flag in the
        // result would have leaked from the mac entry.
        QTest::newRow("Windows ignores the mac entry")
            << split << Windows << About << u"41"_s
            << UpdateOffer { .kind = UpdateOffer::Kind::Dialog, .title = kTitle + u' ' };
        QTest::newRow("macOS without its entry")
            << Update { .windows = kRelease } << MacOS << About << u"1"_s << nothing;
        // Without a version there is nothing to compare, so About does not claim the client is up
        // to date either.
        QTest::newRow("entry without version")
            << onlyMac({ .name = u"2.1.0"_s }) << MacOS << About << u"1"_s << nothing;

        UpdateOffer bare { .kind = UpdateOffer::Kind::Dialog, .title = kTitle + u' ' };
        QTest::newRow("name and msg absent: trailing blank, empty text")
            << onlyMac({ .version = 42, .url = u"https://d.example/"_s }) << MacOS << About
            << u"41"_s
            << UpdateOffer { .kind = UpdateOffer::Kind::Dialog,
                             .title = kTitle + u' ',
                             .url = QUrl(u"https://d.example/"_s) };
        // Only the link is lost: the dialog still appears, with an empty url.
        QTest::newRow("url of another scheme is dropped")
            << onlyMac({ .version = 42, .url = u"file:///etc/passwd"_s }) << MacOS << About
            << u"41"_s << bare;
        // Without the two slashes "nowhere" parses as a path, which leaves the host empty although
        // the scheme is accepted.
        QTest::newRow("url without host is dropped")
            << onlyMac({ .version = 42, .url = u"https:nowhere"_s }) << MacOS << About << u"41"_s
            << bare;
        QTest::newRow("plain http url kept")
            << onlyMac({ .version = 42, .url = u"http://d.example/x"_s }) << MacOS << StartUp
            << u"41"_s
            << UpdateOffer { .kind = UpdateOffer::Kind::Dialog,
                             .title = kTitle,
                             .url = QUrl(u"http://d.example/x"_s) };

        // The version text is not the build number: a check with it fails.
        for (const char* build :
             { "1.0.3", "", " 41", "+41", "-1", "41a", "99999999999999999999" }) {
            // Only plain digits that fit the integer type count as a build number. QString's own
            // conversion would accept " 41" and "+41", and 41 against 42 would then open a dialog;
            // the last value has twenty digits and overflows 64 bits.
            QTest::addRow("build number \"%s\"", build)
                << everywhere << MacOS << About << QString::fromLatin1(build) << nothing;
        }
        // Compared as text, "9999999999" would sort after "10000000000" and hide the update. Both
        // numbers also exceed 32 bits, so a narrower type would break this row.
        QTest::newRow("large build numbers compare as numbers")
            << onlyMac({ .version = 10000000000 }) << MacOS << StartUp << u"9999999999"_s
            << UpdateOffer { .kind = UpdateOffer::Kind::Dialog, .title = kTitle };
    }

    void decide()
    {
        QFETCH(Update, document);
        QFETCH(OsKind, os);
        QFETCH(UpdateCheckVariant, variant);
        QFETCH(QString, buildNumber);
        QFETCH(UpdateOffer, expected);

        const UpdateOffer offer = decideUpdate(document, os, buildNumber, variant);
        // The kind comes first because QCOMPARE returns at the first mismatch, and a wrong kind
        // explains the differences in the other fields.
        QCOMPARE(int(offer.kind), int(expected.kind));
        QCOMPARE(offer.title, expected.title);
        QCOMPARE(offer.text, expected.text);
        QCOMPARE(offer.forced, expected.forced);
        QCOMPARE(offer.url, expected.url);
    }
};

// Runs on a QCoreApplication, so the test needs no display. The moc include after it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(UpdateCheckTest)
#include "tst_update_check.moc"
