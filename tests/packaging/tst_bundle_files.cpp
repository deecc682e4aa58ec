// The files an Apple or Windows build packs, generated here from the same
// sources: their content is checked on every build machine.
#include "shared/AppVersion.h"
#include "shared/BuildConfig.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamReader>

using namespace kestro;
using namespace Qt::StringLiterals;

namespace {

// The top dictionary of a property list: key -> string, or "true"/"false".
QMap<QString, QString> readPlist(const QString& path)
{
    // An unopenable file and malformed XML both give an empty map, so callers have to treat empty
    // as failure. If a key occurs twice, the later value replaces the earlier one.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QMap<QString, QString> entries;
    QXmlStreamReader xml(&file);
    QString key;
    // Counts open elements: plist is 1, dict is 2, and its keys and values are 3. Deeper elements
    // are skipped, so a nested dictionary cannot add keys of its own.
    int depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            const QString name = xml.name().toString();
            // plist > dict > entries: depth 3.
            if (depth != 3)
                continue;
            if (name == u"key"_s) {
                // The key is kept until the next element at this depth, which is its value.
                key = xml.readElementText();
                // readElementText also consumes the end tag, so the branch for end elements never
                // sees it and the depth must be lowered here. Otherwise the next element would
                // count as depth 4 and be skipped.
                --depth;
            } else if (name == u"true"_s || name == u"false"_s) {
                // The element's name is the value. Its end tag is still unread, so the loop lowers
                // the depth itself.
                entries.insert(key, name);
            } else {
                // Including child elements flattens an array or dictionary into its text; the
                // default behaviour would raise an error on the first child and lose the whole
                // file.
                entries.insert(key, xml.readElementText(QXmlStreamReader::IncludeChildElements));
                --depth;
            }
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    // An error near the end also discards what was read before it, so a truncated file cannot pass
    // as a short one.
    if (xml.hasError())
        return {};
    return entries;
}

// The directory is a string literal defined by the build, as QStringLiteral requires.
QString packagingFile(const QString& name)
{
    return QStringLiteral(KESTRO_PACKAGING_DIR) + u'/' + name;
}

} // namespace

class BundleFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void infoPlist_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // The expected identifier, version and build number come from the values compiled into
        // this program, so the generated file and the binary cannot drift apart unnoticed.
        QTest::newRow("identifier") << u"CFBundleIdentifier"_s << BuildConfig::compiledIn().appId;
        QTest::newRow("version") << u"CFBundleShortVersionString"_s << AppVersion::text();
        QTest::newRow("build") << u"CFBundleVersion"_s << AppVersion::buildNumber();
        QTest::newRow("minimum macOS") << u"LSMinimumSystemVersion"_s << u"10.14"_s;
        QTest::newRow("executable") << u"CFBundleExecutable"_s << u"kestro"_s;
        QTest::newRow("icon") << u"CFBundleIconFile"_s << u"kestro.icns"_s;
        QTest::newRow("application") << u"CFBundlePackageType"_s << u"APPL"_s;
        QTest::newRow("sharp on Retina") << u"NSHighResolutionCapable"_s << u"true"_s;
    }
    void infoPlist()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        const QMap<QString, QString> plist = readPlist(packagingFile(u"Info.plist"_s));
        // Checked first, so that a missing file is reported as such and not as a missing key.
        QVERIFY2(!plist.isEmpty(), "Info.plist missing or not a property list");
        QVERIFY2(plist.contains(key), qPrintable(key));
        QCOMPARE(plist.value(key), value);
        // Every placeholder was filled in.
        QVERIFY(!plist.value(key).contains(u'@'));
    }

    // Exactly these, so a widened grant shows up in review.
    void entitlements()
    {
        const QMap<QString, QString> expected {
            { u"com.apple.security.app-sandbox"_s, u"false"_s },
            { u"com.apple.security.cs.allow-jit"_s, u"true"_s },
            { u"com.apple.security.cs.allow-unsigned-executable-memory"_s, u"true"_s },
            { u"com.apple.security.cs.disable-executable-page-protection"_s, u"true"_s },
            { u"com.apple.security.files.user-selected.read-write"_s, u"true"_s },
            { u"com.apple.security.network.client"_s, u"true"_s },
            { u"com.apple.security.network.server"_s, u"true"_s },
        };
        // Whole maps are compared: an added, missing or changed entry fails, and so does the empty
        // map of an unreadable file.
        QCOMPARE(readPlist(QStringLiteral(KESTRO_ENTITLEMENTS)), expected);
    }

    void windowsVersionInfo()
    {
        QFile file(packagingFile(u"kestro.rc"_s));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString rc = QString::fromUtf8(file.readAll());
        QVERIFY(!rc.contains(u'@'));
        QStringList numbers = AppVersion::text().split(u'.');
        numbers.append(AppVersion::buildNumber());
        const QString fields = numbers.join(u',');
        QVERIFY2(rc.contains(u"FILEVERSION "_s + fields), qPrintable(fields));
        QVERIFY(rc.contains(u"PRODUCTVERSION "_s + fields));
        QVERIFY(rc.contains(u"\"FileVersion\", \""_s + AppVersion::text() + u'.'
                            + AppVersion::buildNumber()));
        // Multiline mode lets ^ and $ match at line ends, so the icon statement must fill a line
        // of its own and name a non-empty path ending in .ico.
        const QRegularExpression icon(u"^IDI_ICON1 ICON \"[^\"]+\\.ico\"$"_s,
                                      QRegularExpression::MultilineOption);
        QVERIFY(icon.match(rc).hasMatch());
    }
};

QTEST_GUILESS_MAIN(BundleFilesTest)
#include "tst_bundle_files.moc"
