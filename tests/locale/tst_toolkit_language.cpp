/*
 * Checks that applying a locale switches both Qt's own translated texts and the default QLocale,
 * and that the texts go away with the object that applied them. The two effects are independent:
 * when no translation can be loaded, apply returns false but the default locale still changes.
 * Both are process-wide, so each test sets the state it relies on.
 */
#include "locale/ToolkitLanguage.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTest>

using namespace kestro;

class TestToolkitLanguage : public QObject
{
    Q_OBJECT
private slots:
    // Qt's own button texts and number formats follow the interface language
    // and go back to English with it.
    void qtTextsFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("number");
        QTest::newRow("ja_JP") << "ja_JP" << QStringLiteral("キャンセル") << "1,234.5";
        QTest::newRow("ko_KR") << "ko_KR" << QStringLiteral("취소") << "1,234.5";
        QTest::newRow("zh_CN") << "zh_CN" << QStringLiteral("取消") << "1,234.5";
        QTest::newRow("zh_TW") << "zh_TW" << QStringLiteral("取消") << "1,234.5";
        QTest::newRow("en_US") << "en_US" << QStringLiteral("Cancel") << "1,234.5";
    }
    void qtTextsFollowTheLanguage()
    {
        QFETCH(QString, locale);
        QFETCH(QString, cancel);
        QFETCH(QString, number);
        // One language's file stands for the whole set; without it the texts would stay English
        // and the rows would fail for a reason outside the code.
        if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath)
                           + QStringLiteral("/qtbase_ja.qm")))
            QSKIP("Qt's translations are not installed (qt6-translations-l10n)");
        ToolkitLanguage toolkit;
        // Starting from Korean makes leftovers visible: in the en_US row, "Cancel" returns just
        // when the Korean translator is really gone.
        toolkit.apply(AppLocale::fromTag(QStringLiteral("ko_KR")));
        toolkit.apply(AppLocale::fromTag(locale)); // replaces, never stacks
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), cancel);
        QCOMPARE(QLocale().name(), locale);
        QCOMPARE(QLocale().toString(1234.5, 'f', 1), number);
    }

    void goneWithItsOwner()
    {
        {
            // The inner block ends the object's life before the check, so its destructor must have
            // removed the translator by then.
            ToolkitLanguage toolkit;
            toolkit.apply(AppLocale::fromTag(QStringLiteral("ja_JP")));
        }
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    }

    void missingTranslationsAreNoError()
    {
        ToolkitLanguage toolkit(QStringLiteral("/nonexistent"));
        QVERIFY(!toolkit.apply(AppLocale::fromTag(QStringLiteral("ja_JP"))));
        QCOMPARE(QLocale().name(), QStringLiteral("ja_JP"));
        // With no translator holding the text, translate returns the source string.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    }
};

QTEST_GUILESS_MAIN(TestToolkitLanguage)
#include "tst_toolkit_language.moc"
