// Locale naming, catalogue choice, support and resolution: the rules that
// decide which language a user sees.
#include "l10n/AppLocalizationDelegate.h"
#include "l10n/S.h"

#include <QTest>

using namespace kestro;
using namespace Qt::StringLiterals;

namespace {
// Parses a row's text with the real tag parser, so the support and resolution tests also depend on
// how fromTag splits language, script and region.
AppLocale tag(const QString& text)
{
    return AppLocale::fromTag(text);
}
} // namespace

// Qt Test pairs each slot ending in _data with the slot of the same name without the suffix, so
// the two must be renamed together. The values of a row follow the order of the addColumn calls,
// and QFETCH looks them up by column name and type.
class TestLocaleRules : public QObject
{
    Q_OBJECT
private slots:
    void localeName_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("name");
        // A null string stands for an absent script or region; QCOMPARE treats null and empty
        // strings as equal.
        const QString none;
        QTest::newRow("language only") << u"en"_s << none << none << u"en"_s;
        QTest::newRow("language list entry") << u"en"_s << none << u"US"_s << u"en_US"_s;
        QTest::newRow("zh_TW") << u"zh"_s << none << u"TW"_s << u"zh_TW"_s;
        // The parts are passed separately rather than parsed from a tag, so localeName itself must
        // raise "tw" to "TW".
        QTest::newRow("lower-case region is canonicalised")
            << u"zh"_s << none << u"tw"_s << u"zh_TW"_s;
        QTest::newRow("three-letter language") << u"fil"_s << none << u"ph"_s << u"fil_PH"_s;
        QTest::newRow("numeric region") << u"es"_s << none << u"419"_s << u"es_419"_s;
        QTest::newRow("script and region") << u"zh"_s << u"Hant"_s << u"TW"_s << u"zh_Hant_TW"_s;
        // A script appears in the name just when a region follows it: zh, Hant and TW give
        // zh_Hant_TW, but zh and Hant alone give zh.
        QTest::newRow("script without region names the language")
            << u"zh"_s << u"Hant"_s << none << u"zh"_s;
    }
    void localeName()
    {
        QFETCH(QString, language);
        QFETCH(QString, script);
        QFETCH(QString, region);
        QFETCH(QString, name);
        QCOMPARE(S::localeName(AppLocale { language, script, region }), name);
    }

    // These rows pin a purely textual rewrite. A separator after two or three letters becomes an
    // underscore, and a short remainder is upper-cased: "zh-tw" gives "zh_TW", "fil-ph" gives
    // "fil_PH".
    void canonicalLocaleName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("canonical");
        QTest::newRow("dash and lower-case region") << u"zh-tw"_s << u"zh_TW"_s;
        QTest::newRow("underscore and lower-case region") << u"en_us"_s << u"en_US"_s;
        QTest::newRow("already canonical") << u"ja_JP"_s << u"ja_JP"_s;
        QTest::newRow("three-letter language") << u"fil-ph"_s << u"fil_PH"_s;
        // A remainder of four letters is a script, not a region, so its case is kept while the
        // separator still changes.
        QTest::newRow("four letters after the separator stay") << u"sr-Latn"_s << u"sr_Latn"_s;
        QTest::newRow("only the first separator changes") << u"zh-Hant-TW"_s << u"zh_Hant-TW"_s;
        QTest::newRow("language case is kept") << u"ZH-tw"_s << u"ZH_TW"_s;
        // The length limit wins over the separator rule: "ja-j" has a dash after two letters, yet
        // at four characters it comes back untouched.
        QTest::newRow("four characters or fewer stay") << u"ja-j"_s << u"ja-j"_s;
        QTest::newRow("bare language") << u"en"_s << u"en"_s;
        QTest::newRow("no separator after two or three") << u"english"_s << u"english"_s;
        // Long enough and with a dash at index 2, this name stays as it is just because its first
        // two characters are digits.
        QTest::newRow("language must be letters") << u"12-ab"_s << u"12-ab"_s;
        QTest::newRow("empty") << QString() << QString();
    }
    void canonicalLocaleName()
    {
        QFETCH(QString, name);
        QFETCH(QString, canonical);
        QCOMPARE(S::canonicalLocaleName(name), canonical);
    }

    // A name is matched as it stands, in its canonical form, or by its language alone. "en-GB" has
    // no catalogue of its own in either spelling and ends at "en".
    void catalogueChoice_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("catalogue"); // empty: none
        QTest::newRow("en") << u"en"_s << u"en"_s;
        QTest::newRow("en_US via its language") << u"en_US"_s << u"en"_s;
        QTest::newRow("en-GB via its language") << u"en-GB"_s << u"en"_s;
        QTest::newRow("upper-case language alone") << u"EN"_s << u"en"_s;
        QTest::newRow("zh_TW") << u"zh_TW"_s << u"zh_TW"_s;
        QTest::newRow("zh_CN") << u"zh_CN"_s << u"zh_CN"_s;
        QTest::newRow("ko_KR") << u"ko_KR"_s << u"ko_KR"_s;
        QTest::newRow("ja_JP") << u"ja_JP"_s << u"ja_JP"_s;
        QTest::newRow("zh-tw via its canonical form") << u"zh-tw"_s << u"zh_TW"_s;
        QTest::newRow("ja_jp via its canonical form") << u"ja_jp"_s << u"ja_JP"_s;
        // The lookup does not borrow a neighbouring region's catalogue. Turning zh_HK into zh_CN
        // is the work of resolve, which has to run first for such a user to get Chinese texts.
        QTest::newRow("zh_HK") << u"zh_HK"_s << QString();
        QTest::newRow("ja without region") << u"ja"_s << QString();
        QTest::newRow("zh without region") << u"zh"_s << QString();
        QTest::newRow("script form of zh_TW") << u"zh_Hant_TW"_s << QString();
        // Canonicalising keeps the language's case, so "ZH_TW" never becomes "zh_TW", and no plain
        // "zh" catalogue exists to catch it. "EN" above does succeed, because an "en" catalogue
        // exists.
        QTest::newRow("upper-case language with region") << u"ZH_TW"_s << QString();
        QTest::newRow("fr_FR") << u"fr_FR"_s << QString();
        QTest::newRow("the last-resort name is no catalogue") << u"fallback"_s << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void catalogueChoice()
    {
        QFETCH(QString, name);
        QFETCH(QString, catalogue);
        // Two comparisons are needed because value_or turns a missing result into an empty string.
        // The second one tells "no catalogue" from a catalogue whose name is empty.
        const std::optional<QString> chosen = S::catalogueNameFor(name);
        QCOMPARE(chosen.value_or(QString()), catalogue);
        QCOMPARE(chosen.has_value(), !catalogue.isEmpty());
    }

    // Support is decided by language alone, so a supported locale need not have a catalogue under
    // its own name: zh_HK is supported here but finds none in catalogueChoice.
    void isSupported_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("supported");
        QTest::newRow("en") << u"en"_s << true;
        QTest::newRow("en_US") << u"en_US"_s << true;
        QTest::newRow("ja without region") << u"ja"_s << true;
        QTest::newRow("ko_KR") << u"ko_KR"_s << true;
        QTest::newRow("zh_HK: region is not compared") << u"zh_HK"_s << true;
        QTest::newRow("zh_Hant_TW: script is not compared") << u"zh_Hant_TW"_s << true;
        QTest::newRow("language case") << u"EN_gb"_s << true;
        QTest::newRow("fr_FR") << u"fr_FR"_s << false;
        // "iw" is normalised to "he", which is not among the supported languages, so the answer
        // stays false.
        QTest::newRow("withdrawn code of Hebrew") << u"iw_IL"_s << false;
        QTest::newRow("empty") << QString() << false;
    }
    void isSupported()
    {
        QFETCH(QString, locale);
        QFETCH(bool, supported);
        QCOMPARE(AppLocalizationDelegate::isSupported(tag(locale)), supported);
    }

    void normalizedLanguage_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("normalized");
        QTest::newRow("iw") << u"iw"_s << u"he"_s;
        QTest::newRow("in") << u"in"_s << u"id"_s;
        QTest::newRow("ji") << u"ji"_s << u"yi"_s;
        QTest::newRow("jw") << u"jw"_s << u"jv"_s;
        QTest::newRow("mo") << u"mo"_s << u"ro"_s;
        QTest::newRow("no") << u"no"_s << u"nb"_s;
        QTest::newRow("tl") << u"tl"_s << u"fil"_s;
        QTest::newRow("sh") << u"sh"_s << u"sr"_s;
        // Case is folded before the withdrawn code is looked up, so "IW" maps like "iw".
        QTest::newRow("upper-case withdrawn") << u"IW"_s << u"he"_s;
        QTest::newRow("current code unchanged") << u"he"_s << u"he"_s;
        QTest::newRow("supported code unchanged") << u"zh"_s << u"zh"_s;
    }
    void normalizedLanguage()
    {
        QFETCH(QString, code);
        QFETCH(QString, normalized);
        QCOMPARE(AppLocalizationDelegate::normalizedLanguage(code), normalized);
    }

    // Rows follow the order of the rule: language with region, then the first entry with the
    // language, then the first with the region, and at last English. en_US becomes plain "en"
    // because the English entry has no region.
    void resolve_data()
    {
        QTest::addColumn<QString>("requested");
        QTest::addColumn<QString>("resolved");
        // The five entries of the language list.
        QTest::newRow("en_US") << u"en_US"_s << u"en"_s;
        QTest::newRow("zh_CN") << u"zh_CN"_s << u"zh_CN"_s;
        QTest::newRow("zh_TW") << u"zh_TW"_s << u"zh_TW"_s;
        QTest::newRow("ko_KR") << u"ko_KR"_s << u"ko_KR"_s;
        QTest::newRow("ja_JP") << u"ja_JP"_s << u"ja_JP"_s;
        // The rule's later steps.
        QTest::newRow("en") << u"en"_s << u"en"_s;
        QTest::newRow("ja: first with the language") << u"ja"_s << u"ja_JP"_s;
        // The result depends on the order of the supported locales: zh_CN has to stand before
        // zh_TW, or users with a bare "zh" would switch to Traditional Chinese.
        QTest::newRow("zh: first zh is zh_CN") << u"zh"_s << u"zh_CN"_s;
        QTest::newRow("zh_HK: first zh is zh_CN") << u"zh_HK"_s << u"zh_CN"_s;
        QTest::newRow("zh_Hant_TW: script ignored") << u"zh_Hant_TW"_s << u"zh_TW"_s;
        // TW alone would lead to zh_TW, so this row fails if the region is tried before the
        // language.
        QTest::newRow("en_TW: language before region") << u"en_TW"_s << u"en"_s;
        // No supported locale has the language "fr", so the region decides: TW belongs to zh_TW.
        QTest::newRow("fr_TW: same region") << u"fr_TW"_s << u"zh_TW"_s;
        QTest::newRow("fr_JP: same region") << u"fr_JP"_s << u"ja_JP"_s;
        QTest::newRow("fr_FR: nothing matches") << u"fr_FR"_s << u"en"_s;
        QTest::newRow("fr: no region to match") << u"fr"_s << u"en"_s;
        QTest::newRow("empty") << QString() << u"en"_s;
    }
    void resolve()
    {
        QFETCH(QString, requested);
        QFETCH(QString, resolved);
        QCOMPARE(AppLocalizationDelegate::resolve(tag(requested)).toString(), resolved);
    }

    // Ties the three parts together: a supported locale resolves to itself, and its name leads to
    // a catalogue called exactly like its toString. A locale added to the list without a catalogue
    // fails here.
    void resolvedLocalesAreSupportedAndNameTheirCatalogue()
    {
        for (const AppLocale& locale : AppLocalizationDelegate::supportedLocales()) {
            QVERIFY(AppLocalizationDelegate::isSupported(locale));
            QCOMPARE(AppLocalizationDelegate::resolve(locale), locale);
            QCOMPARE(S::catalogueNameFor(S::localeName(locale)), std::optional(locale.toString()));
        }
    }
};

// The guiless main creates a QCoreApplication, which is enough because no widget is used.
QTEST_GUILESS_MAIN(TestLocaleRules)
#include "tst_l10n_rules.moc"
