/*
 * Checks how bundledImage and bundledIcon read pictures from the Qt resources: a PNG without the
 * image plug-ins, an ICO with its sizes, and a null result for a path that gives no image. Loaded
 * plug-ins are a state of the whole process, so the order of the tests matters; QTest runs them as
 * declared.
 */
#include "widgets/BundledImage.h"

#include <QFile>
#include <QTest>

using namespace kestro;

namespace {

// On Linux this file lists the libraries mapped into the process, and Qt keeps its image plug-ins
// in a directory named imageformats.
bool anyImagePluginLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

} // namespace

class TestBundledImage : public QObject
{
    Q_OBJECT
private slots:
    // First, while no image has been read in this process: a PNG of our own
    // must not make Qt load the image plug-ins to guess what it is.
    void readsAPngWithoutLoadingImagePlugins()
    {
        QVERIFY(!anyImagePluginLoaded());
        const QPixmap logo = bundledImage(QStringLiteral(":/about/logo.png"));
        QVERIFY(!logo.isNull());
        QCOMPARE(bundledIcon(QStringLiteral(":/tray.png")).availableSizes().size(), 1);
        QVERIFY(!anyImagePluginLoaded());
    }

    void iconKeepsEverySizeOfAnIco()
    {
        const QIcon icon = bundledIcon(QStringLiteral(":/tray.ico"));
        const QList<QSize> sizes = icon.availableSizes();
        QCOMPARE(sizes.size(), 5);
        QVERIFY(sizes.contains(QSize(16, 16)));
        QVERIFY(sizes.contains(QSize(64, 64)));
    }

    void unreadableFilesGiveNothing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing") << QStringLiteral(":/no/such.png");
        // This file exists, so the failure comes from decoding and not from opening.
        QTest::newRow("not an image") << QStringLiteral(":/fonts/Montserrat-Regular.ttf");
    }
    void unreadableFilesGiveNothing()
    {
        QFETCH(QString, path);
        QVERIFY(bundledImage(path).isNull());
        QVERIFY(bundledIcon(path).isNull());
    }
};

QTEST_MAIN(TestBundledImage)
#include "tst_bundled_image.moc"
