/*
 * Checks the path from environment variables and the system's language list to a language tag, and
 * from that tag to an index in LanguageList. Each row is a made-up environment, so the machine's
 * own settings play no part: lookUp() stands in for reading a variable and is handed to
 * preferredLanguageTag(), whose result then goes into indexForSystemTag().
 */
#include "locale/LanguageList.h"
#include "platform/PreferredLanguage.h"

#include <QTest>

using namespace kestro;

namespace {

// "NAME=value" entries, as a shell would set them.
using Environment = QStringList;

QString lookUp(const Environment& environment, const char* name)
{
    // The '=' belongs to the prefix, so asking for "LANG" does not match an entry such as
    // "LANGUAGE=zh_TW:zh:en".
    const QString prefix = QString::fromLatin1(name) + u'=';
    for (const QString& entry : environment) {
        if (entry.startsWith(prefix))
            return entry.mid(prefix.size());
    }
    return {};
}

} // namespace

class TestPreferredLanguage : public QObject
{
    Q_OBJECT
private slots:
    // From the environment to the first-run language index.
    void environmentComesFirst_data()
    {
        QTest::addColumn<Environment>("environment");
        QTest::addColumn<QStringList>("uiLanguages");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<int>("index");
        const QStringList english { QStringLiteral("en"), QStringLiteral("en-US") };
        // The region counts, not only the language: en-CN is expected at index 1, the same as
        // zh-Hans-CN below.
        QTest::newRow("en_CN keeps its region")
            << Environment { QStringLiteral("LANG=en_CN.UTF-8") } << english << "en-CN" << 1;
        QTest::newRow("LANGUAGE list, first entry")
            << Environment { QStringLiteral("LANGUAGE=zh_TW:zh:en"),
                             QStringLiteral("LANG=en_US.UTF-8") }
            << english << "zh-TW" << 2;
        QTest::newRow("LANGUAGE with empty entries")
            << Environment { QStringLiteral("LANGUAGE=::ko_KR") } << english << "ko-KR" << 3;
        QTest::newRow("LC_ALL over LC_MESSAGES over LANG")
            << Environment { QStringLiteral("LC_ALL=ja_JP.UTF-8"),
                             QStringLiteral("LC_MESSAGES=ko_KR.UTF-8"),
                             QStringLiteral("LANG=zh_CN.UTF-8") }
            << english << "ja-JP" << 4;
        QTest::newRow("LC_MESSAGES over LANG")
            << Environment { QStringLiteral("LC_MESSAGES=zh_HK.UTF-8"),
                             QStringLiteral("LANG=en_US.UTF-8") }
            << english << "zh-HK" << 2;
        // Here and in the fr-FR row the tag is still reported in full, while the index falls back
        // to 0.
        QTest::newRow("modifier dropped")
            << Environment { QStringLiteral("LANG=sr_RS.UTF-8@latin") } << english << "sr-RS" << 0;
        // LC_ALL=C ends the search: LANG=zh_CN is not consulted, and the tag keeps the script part
        // that only the system's list has.
        QTest::newRow("C locale says nothing: the system's list")
            << Environment { QStringLiteral("LC_ALL=C.UTF-8"), QStringLiteral("LANG=zh_CN.UTF-8") }
            << QStringList { QStringLiteral("zh-Hans-CN") } << "zh-Hans-CN" << 1;
        QTest::newRow("empty environment")
            << Environment {} << QStringList { QStringLiteral("fr-FR") } << "fr-FR" << 0;
        QTest::newRow("nothing at all") << Environment {} << QStringList {} << "" << 0;
    }
    void environmentComesFirst()
    {
        QFETCH(Environment, environment);
        QFETCH(QStringList, uiLanguages);
        QFETCH(QString, tag);
        QFETCH(int, index);
        const QString found = preferredLanguageTag(
            [&](const char* name) { return lookUp(environment, name); }, uiLanguages);
        // A null QString equals an empty one here, so either passes for "nothing at all".
        QCOMPARE(found, tag);
        QCOMPARE(LanguageList::indexForSystemTag(found), index);
    }
};

QTEST_GUILESS_MAIN(TestPreferredLanguage)
#include "tst_preferred_language.moc"
