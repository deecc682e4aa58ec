// Loading a language and reading texts through S: what the screens see.
#include "l10n/AppLocalizationDelegate.h"
#include "l10n/MessageCatalogue.h"
#include "l10n/S.h"
#include "shared/BuildConfig.h"

#include <QTest>

using namespace kestro;
using namespace Qt::StringLiterals;

namespace {

AppLocale tag(const QString& text)
{
    return AppLocale::fromTag(text);
}

// Loads with the compiled-in configuration because S fills its texts from the same one; another
// website would make the statements differ in everyAccessor.
MessageCatalogue shipped(const QString& name)
{
    std::optional<MessageCatalogue> loaded
        = MessageCatalogue::builtIn(name, BuildConfig::compiledIn());
    if (!loaded)
        qFatal("catalogue %s not shipped", qUtf8Printable(name));
    return *loaded;
}

} // namespace

// The tests act on state that S holds for the whole process: the message locale, the registered
// catalogues and the cached lookups. None of them may rely on what an earlier one loaded.
class TestLookup : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before each test and also before each data row, so every row starts with S
    // reset.
    void init() { S::resetForTesting(); }

    void beforeAnyLoad()
    {
        // With nothing loaded the locale still reads en_US, and the accessors return the English
        // defaults held in the code.
        QCOMPARE(S::messageLocale(), u"en_US"_s);
        QCOMPARE(S::current().Sign_in(), u"Sign in"_s);
        QCOMPARE(S::current().VIP_Member(), u"VIP Member"_s);
        // The built-in English statement points at the configured website too.
        const QString statement = S::current().sign_in_Statement_ios();
        QVERIFY(statement.contains(BuildConfig::compiledIn().website % u"/terms.html\""_s));
        QVERIFY(statement.contains(BuildConfig::compiledIn().website % u"/privacy.html\""_s));
        QVERIFY(!statement.contains(u"{website}"_s));
    }

    void load_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("messageLocale");
        QTest::addColumn<QString>("signIn");
        QTest::addColumn<QString>("connected");
        QTest::newRow("en_US") << u"en_US"_s << u"en_US"_s << u"Sign in"_s << u"Connected"_s;
        // The short name is kept as the message locale and is not widened to en_US.
        QTest::newRow("en") << u"en"_s << u"en"_s << u"Sign in"_s << u"Connected"_s;
        QTest::newRow("zh_CN") << u"zh_CN"_s << u"zh_CN"_s << u"登录"_s << u"已连接"_s;
        QTest::newRow("zh_TW") << u"zh_TW"_s << u"zh_TW"_s << u"登錄"_s << u"已連接"_s;
        QTest::newRow("ko_KR") << u"ko_KR"_s << u"ko_KR"_s << u"로그인"_s << u"연결됨"_s;
        QTest::newRow("ja_JP") << u"ja_JP"_s << u"ja_JP"_s << u"ログイン"_s << u"接続済み"_s;
        // No catalogue: the name is still taken, and English shows.
        QTest::newRow("fr_FR") << u"fr_FR"_s << u"fr_FR"_s << u"Sign in"_s << u"Connected"_s;
        // Neither Chinese catalogue steps in for another region: zh_HK shows English, not the
        // zh_TW texts.
        QTest::newRow("zh_HK") << u"zh_HK"_s << u"zh_HK"_s << u"Sign in"_s << u"Connected"_s;
    }
    // One load must be visible by each route to a text: the returned S, current(), of() and
    // maybeOf(). The last two are given null and must still answer in the loaded language.
    void load()
    {
        QFETCH(QString, locale);
        QFETCH(QString, messageLocale);
        QFETCH(QString, signIn);
        QFETCH(QString, connected);
        const S texts = S::load(tag(locale));
        QCOMPARE(S::messageLocale(), messageLocale);
        QCOMPARE(texts.Sign_in(), signIn);
        QCOMPARE(S::current().Connected(), connected);
        QCOMPARE(S::of(nullptr).Connected(), connected);
        QVERIFY(S::maybeOf(nullptr));
        QCOMPARE(S::maybeOf(nullptr)->Sign_in(), signIn);
    }

    // en_US must be served by the en catalogue, not merely by the defaults:
    // a run-time key shows the difference.
    void englishCatalogueServesEnUs()
    {
        // The default passed to lookup is a dash, which tells the sources apart: VIP Member can
        // only come from the catalogue. The accessor would show the same English text either way.
        S::load(tag(u"en_US"_s));
        QCOMPARE(S::lookup(u"VIP_Member"_s, u"-"_s), u"VIP Member"_s);
        // Even after en has been loaded, a locale without a catalogue must not borrow its texts.
        S::load(tag(u"fr_FR"_s));
        QCOMPARE(S::lookup(u"VIP_Member"_s, u"-"_s), u"-"_s);
    }

    void vipMemberStaysEnglish_data()
    {
        QTest::addColumn<QString>("locale");
        for (const char* locale : { "zh_CN", "zh_TW", "ko_KR", "ja_JP" })
            QTest::newRow(locale) << QString::fromLatin1(locale);
    }
    void vipMemberStaysEnglish()
    {
        QFETCH(QString, locale);
        S::load(tag(locale));
        QCOMPARE(S::current().VIP_Member(), u"VIP Member"_s);
        // A related key must be translated; otherwise the English text above could just mean that
        // the language failed to load.
        QVERIFY(S::current().VIP_Member_Priviliages() != u"VIP Member priviliages"_s);
    }

    void runTimeKeys_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("service code with a key")
            << u"zh_CN"_s << u"E10002"_s << u"密码格式不正确"_s;
        QTest::newRow("service code without a key") << u"zh_CN"_s << u"E10023"_s << u"E10023"_s;
        QTest::newRow("service code without a key, en") << u"en_US"_s << u"E10023"_s << u"E10023"_s;
        QTest::newRow("payment method with a key") << u"zh_TW"_s << u"Alipay"_s << u"支付寶"_s;
        QTest::newRow("payment method without a key") << u"ja_JP"_s << u"PayPal"_s << u"PayPal"_s;
        QTest::newRow("plan time unit") << u"ko_KR"_s << u"quarter"_s << u"분기"_s;
        QTest::newRow("unknown time unit") << u"ko_KR"_s << u"week"_s << u"week"_s;
        QTest::newRow("sidebar label") << u"ja_JP"_s << u"Setting"_s << u"設定"_s;
        QTest::newRow("keys are case-sensitive") << u"zh_CN"_s << u"SETTING"_s << u"SETTING"_s;
        // Setting is a key in the shipped catalogues, but fr_FR has none, so the default comes
        // back.
        QTest::newRow("no catalogue") << u"fr_FR"_s << u"Setting"_s << u"Setting"_s;
    }
    void runTimeKeys()
    {
        QFETCH(QString, locale);
        QFETCH(QString, key);
        QFETCH(QString, text);
        S::load(tag(locale));
        // The key doubles as its own default, so a code or name that the catalogue does not know
        // is shown as it arrived: E10023 stays E10023.
        QCOMPARE(S::lookup(key, key), text);
    }

    // With an empty key the default text serves as the key, so Update gives its Chinese text. If
    // that is no key either, the default is returned unchanged, even when it is empty too.
    void emptyKeyLooksUpTheDefault()
    {
        S::load(tag(u"zh_CN"_s));
        QCOMPARE(S::lookup(QString(), u"Update"_s), u"更新"_s);
        QCOMPARE(S::lookup(QString(), u"no such key"_s), u"no such key"_s);
        QCOMPARE(S::lookup(QString(), QString()), QString());
    }

    // Accessors hold no language: one kept from an earlier load, the current
    // one and the lookup cache all follow every switch, back and forth.
    void switchingLanguages()
    {
        const S kept = S::load(tag(u"zh_CN"_s));
        QCOMPARE(kept.Home(), u"主页"_s);
        S::load(tag(u"ja_JP"_s));
        QCOMPARE(kept.Home(), u"ホーム"_s);
        // fr_FR has no catalogue, so Home must fall back to English and not keep the Japanese text
        // of the load before.
        S::load(tag(u"fr_FR"_s));
        QCOMPARE(kept.Home(), u"Home"_s);
        S::load(tag(u"zh_CN"_s));
        QCOMPARE(kept.Home(), u"主页"_s);
        QCOMPARE(S::current().Home(), u"主页"_s);
    }

    void initializeMessages_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("served");
        QTest::newRow("en") << u"en"_s << true;
        QTest::newRow("en_US") << u"en_US"_s << true;
        // Case and separator do not matter here: zh-tw reaches the zh_TW catalogue.
        QTest::newRow("zh-tw") << u"zh-tw"_s << true;
        QTest::newRow("zh_HK") << u"zh_HK"_s << false;
        // A bare language is not widened to a regional catalogue, so ja does not find ja_JP,
        // although en_US does find en.
        QTest::newRow("ja") << u"ja"_s << false;
        QTest::newRow("empty") << QString() << false;
    }
    // Registering a catalogue does not switch to it: the message locale stays en_US throughout.
    // The result tells whether a catalogue serves the name, not whether this call registered it,
    // so a repeated call gives the same answer.
    void initializeMessages()
    {
        QFETCH(QString, name);
        QFETCH(bool, served);
        QCOMPARE(S::initializeMessages(name), served);
        QCOMPARE(S::initializeMessages(name), served); // again: already registered
        QCOMPARE(S::messageLocale(), u"en_US"_s);
    }

    // A lookup before the catalogue is registered must not pin "no catalogue"
    // for that locale name.
    void registrationAfterLookup()
    {
        // Depends on the reset in init: an en catalogue left registered by an earlier test would
        // already answer here.
        QCOMPARE(S::lookup(u"VIP_Member"_s, u"-"_s), u"-"_s);
        QVERIFY(S::initializeMessages(u"en"_s));
        QCOMPARE(S::lookup(u"VIP_Member"_s, u"-"_s), u"VIP Member"_s);
    }

    void delegateLoadsThroughS()
    {
        // Follows the delegate's two steps, resolve and then load, and reads the outcome back from
        // S to show that the delegate changes the same shared language.
        const AppLocale resolved = AppLocalizationDelegate::resolve(tag(u"zh_TW"_s));
        const S texts = S::delegate().load(resolved);
        QCOMPARE(S::messageLocale(), u"zh_TW"_s);
        QCOMPARE(texts.Home(), u"主頁"_s);
        QVERIFY(!S::delegate().shouldReload(S::delegate()));
    }

    // The generated members against the catalogue files they come from: each
    // member reads its own key and defaults to its own English text.
    void everyAccessor_data()
    {
        QTest::addColumn<QString>("locale");
        // An empty locale means that S::load is not called, so this row tests the defaults in the
        // code alone. The en row expects the same texts with the en catalogue loaded.
        QTest::newRow("no load") << QString();
        for (const char* locale : { "en", "zh_CN", "zh_TW", "ko_KR", "ja_JP" })
            QTest::newRow(locale) << QString::fromLatin1(locale);
    }
    void everyAccessor()
    {
        QFETCH(QString, locale);
        const MessageCatalogue english = shipped(u"en"_s);
        const std::optional<MessageCatalogue> translated
            = locale.isEmpty() ? std::nullopt : std::optional(shipped(locale));
        if (!locale.isEmpty())
            S::load(tag(locale));

        const std::span<const S::Accessor> accessors = S::allAccessors();
        QStringList keys;
        for (const S::Accessor& accessor : accessors) {
            const QString key = QString::fromLatin1(accessor.key);
            keys << key;
            // Expected texts fall back in the order S should follow: the translation first, then
            // English. VIP_Member in ja_JP takes the second path.
            const QString englishText = english.message(key).value_or(QString());
            const QString expected
                = translated ? translated->message(key).value_or(englishText) : englishText;
            // accessor.text points to a member function and is called on the current S, so each
            // listed accessor is reached without naming it here.
            QCOMPARE((S::current().*accessor.text)(), expected);
        }
        // The comparison is ordered, so the accessors must be listed in the order of the
        // catalogue's keys, with none missing and none listed twice.
        QCOMPARE(keys, english.keys());
    }
};

QTEST_GUILESS_MAIN(TestLookup)
#include "tst_l10n_lookup.moc"
