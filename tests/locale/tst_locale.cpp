/*
 * Checks how a system language tag becomes an index into the language list, how indexes become
 * locales, and how tags split into their parts. The list order is a contract: 0 to 4 stand for
 * en_US, zh_CN, zh_TW, ko_KR and ja_JP, and index 0 doubles as the answer for whatever is not
 * recognised. The last test covers the object that holds the current locale and announces each
 * setting of it through a signal.
 */
#include "locale/AppLocale.h"
#include "locale/CurrentLocale.h"
#include "locale/LanguageList.h"

#include <QSignalSpy>
#include <QTest>

using namespace kestro;

class TestLocale : public QObject
{
    Q_OBJECT
private slots:
    // A script decides first, then the region, and the language matters for tags such as "ja" that
    // carry neither. "zh-Hans-TW" therefore gives 1, although TW alone gives 2.
    void firstRunLanguageFromSystemTag_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<int>("index");
        QTest::newRow("zh-Hant-HK") << QStringLiteral("zh-Hant-HK") << 2;
        QTest::newRow("zh-HK") << QStringLiteral("zh-HK") << 2;
        QTest::newRow("zh-Hans-CN") << QStringLiteral("zh-Hans-CN") << 1;
        QTest::newRow("zh-CN") << QStringLiteral("zh-CN") << 1;
        // Without script or region nothing tells Simplified from Traditional Chinese, so the first
        // entry, en_US, is taken.
        QTest::newRow("zh") << QStringLiteral("zh") << 0;
        // The region counts whatever the language is: an English system in CN starts with zh_CN.
        QTest::newRow("en-CN") << QStringLiteral("en-CN") << 1;
        QTest::newRow("ko-KR") << QStringLiteral("ko-KR") << 3;
        QTest::newRow("ja") << QStringLiteral("ja") << 4;
        QTest::newRow("fr-FR") << QStringLiteral("fr-FR") << 0;
        // Beyond the basic list: the rule order and case sensitivity.
        QTest::newRow("Hant wins over CN") << QStringLiteral("zh-Hant-CN") << 2;
        QTest::newRow("Hans wins over TW") << QStringLiteral("zh-Hans-TW") << 1;
        QTest::newRow("Hant at position 0 is not a script") << QStringLiteral("Hant") << 0;
        QTest::newRow("zh-TW") << QStringLiteral("zh-TW") << 2;
        QTest::newRow("lower-case region is not matched") << QStringLiteral("zh-cn") << 0;
        QTest::newRow("empty tag (C locale)") << QString() << 0;
    }
    void firstRunLanguageFromSystemTag()
    {
        QFETCH(QString, tag);
        QFETCH(int, index);
        QCOMPARE(LanguageList::indexForSystemTag(tag), index);
    }

    void languageIndexes()
    {
        const QStringList expected { QStringLiteral("en_US"), QStringLiteral("zh_CN"),
                                     QStringLiteral("zh_TW"), QStringLiteral("ko_KR"),
                                     QStringLiteral("ja_JP") };
        // The expected list has to grow with kCount, because at(i) past its end is an assertion
        // failure and not a failed comparison.
        for (int i = 0; i < LanguageList::kCount; ++i)
            QCOMPARE(LanguageList::localeAt(i).toString(), expected.at(i));
        // The client never writes these; they must not crash or pick a random language.
        QCOMPARE(LanguageList::localeAt(5).toString(), QStringLiteral("en_US"));
        // Negative indexes need their own bound check; a test against kCount alone would let -1
        // through.
        QCOMPARE(LanguageList::localeAt(-1).toString(), QStringLiteral("en_US"));
    }

    void localeTagParsing_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("region");
        QTest::newRow("language only") << "en"
                                       << "en"
                                       << ""
                                       << "";
        QTest::newRow("underscore") << "zh_CN"
                                    << "zh"
                                    << ""
                                    << "CN";
        QTest::newRow("script and region") << "zh-Hant-TW"
                                           << "zh"
                                           << "Hant"
                                           << "TW";
        // A three-digit part is a region, not a script, so the script stays empty.
        QTest::newRow("numeric region") << "es-419"
                                        << "es"
                                        << ""
                                        << "419";
    }
    void localeTagParsing()
    {
        QFETCH(QString, tag);
        QFETCH(QString, language);
        QFETCH(QString, script);
        QFETCH(QString, region);
        const AppLocale locale = AppLocale::fromTag(tag);
        QCOMPARE(locale.languageCode, language);
        QCOMPARE(locale.scriptCode, script);
        QCOMPARE(locale.regionCode, region);
    }

    void currentLocaleNotifiesEvenWhenUnchanged()
    {
        CurrentLocale locale;
        QCOMPARE(locale.value().toString(), QStringLiteral("en_US"));
        // The spy is attached after the default has been read, so it counts nothing but the two
        // calls below.
        QSignalSpy spy(&locale, &CurrentLocale::changed);
        locale.setLocale(LanguageList::localeAt(2));
        // Setting the same locale again must still emit changed, so listeners cannot take the
        // signal as proof of a different value.
        locale.setLocale(LanguageList::localeAt(2));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(locale.value().toString(), QStringLiteral("zh_TW"));
    }
};

QTEST_GUILESS_MAIN(TestLocale)
#include "tst_locale.moc"
