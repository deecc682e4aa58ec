#include "widgets/TintedIcon.h"

#include <QImage>
#include <QPixmapCache>
#include <QTest>

using namespace kestro;

namespace {

const QString kDelete = QStringLiteral(":/account/icons/delete.svg");
const QString kDevices = QStringLiteral(":/account/icons/devices.svg");

// What a row built with the icon asks of it: the label's pixmap, and the
// button's at both screen densities when it paints.
void useAsARowDoes(const QIcon& icon)
{
    (void)icon.pixmap(24, 24);
    (void)icon.pixmap(QSize(24, 24), 2.0);
    (void)icon.pixmap(QSize(20, 20), 1.0);
}

} // namespace

// Screens build their rows anew with every fresh list (devices, notices),
// and each row asks for its icons again.
class TestTintedIcon : public QObject
{
    Q_OBJECT
private slots:
    void drawsTheShapesInTheColour()
    {
        const QImage image = tintedIcon(kDelete, QColor(200, 30, 40), 24).pixmap(24, 24).toImage();
        int solid = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // Edges are partly transparent, and their colour rounded.
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() != 255)
                    continue;
                ++solid;
                QCOMPARE(pixel, QColor(200, 30, 40));
            }
        }
        QVERIFY(solid > 0);
    }

    void theSamePictureIsOneIcon()
    {
        const QIcon first = tintedIcon(kDelete, Qt::white, 24);
        QCOMPARE(tintedIcon(kDelete, Qt::white, 24).cacheKey(), first.cacheKey());
        QCOMPARE(tintedIcon(kDelete, Qt::white, 24).pixmap(24, 24).cacheKey(),
                 first.pixmap(24, 24).cacheKey());
        QVERIFY(tintedIcon(kDelete, Qt::red, 24).cacheKey() != first.cacheKey());
        QVERIFY(tintedIcon(kDelete, Qt::white, 20).cacheKey() != first.cacheKey());
        QVERIFY(tintedIcon(kDevices, Qt::white, 24).cacheKey() != first.cacheKey());
    }

    // Qt keeps every pixmap an icon hands out in its pixmap cache, under the
    // key of the pixmap it came from. Icons drawn anew for each row would fill
    // the cache with entries nobody can ask for again, pushing out the ones in
    // use and holding memory up to the cache's limit.
    void rowsBuiltAgainLeaveThePixmapCacheAsItWas()
    {
        const int limit = QPixmapCache::cacheLimit();
        QPixmapCache::clear();
        QPixmapCache::setCacheLimit(256); // KB
        useAsARowDoes(tintedIcon(kDelete, Qt::white, 24));
        useAsARowDoes(tintedIcon(kDevices, Qt::white, 24));
        QPixmap marker(64, 64);
        marker.fill(Qt::blue);
        const QPixmapCache::Key key = QPixmapCache::insert(marker);

        for (int rebuild = 0; rebuild < 200; ++rebuild) {
            useAsARowDoes(tintedIcon(kDelete, Qt::white, 24));
            useAsARowDoes(tintedIcon(kDevices, Qt::white, 24));
        }

        QPixmap found;
        const bool kept = QPixmapCache::find(key, &found);
        QPixmapCache::setCacheLimit(limit);
        QVERIFY2(kept, "the pixmap cache pushed out an entry in use");
    }
};

QTEST_MAIN(TestTintedIcon)
#include "tst_tinted_icon.moc"
