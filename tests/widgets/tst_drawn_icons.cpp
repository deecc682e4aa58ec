/*
 * Checks that icons are drawn once and then shared, first for drawnOnce() with a counting draw
 * function, then for LineIcon::make(). Two QIcon objects with the same cacheKey() share their
 * contents, so comparing keys tells a reused icon from a new one. The last test measures the
 * effect on Qt's pixmap cache, which the whole process shares.
 */
#include "widgets/DrawnIcons.h"
#include "widgets/LineIcon.h"

#include <QPixmap>
#include <QPixmapCache>
#include <QTest>

using namespace kestro;

// Every sign-in screen and form is built anew when it opens, and asks for its
// icons again.
class TestDrawnIcons : public QObject
{
    Q_OBJECT
private slots:
    void drawsOncePerKey()
    {
        // Counts the real drawings: asking twice for "a" leaves it at 1, and "b" brings it to 2.
        int drawn = 0;
        const auto draw = [&drawn] {
            ++drawn;
            QPixmap pixmap(8, 8);
            pixmap.fill(Qt::green);
            return QIcon(pixmap);
        };
        const QIcon first = drawnOnce(QStringLiteral("test|a"), draw);
        QCOMPARE(drawnOnce(QStringLiteral("test|a"), draw).cacheKey(), first.cacheKey());
        QCOMPARE(drawn, 1);
        QVERIFY(drawnOnce(QStringLiteral("test|b"), draw).cacheKey() != first.cacheKey());
        QCOMPARE(drawn, 2);
    }

    void lineIconsAreOnePerShapeColourAndSize()
    {
        const QIcon eye = LineIcon::make(LineIcon::Shape::Eye, Qt::white);
        QCOMPARE(LineIcon::make(LineIcon::Shape::Eye, Qt::white).cacheKey(), eye.cacheKey());
        // This check and the next two change one thing each, the shape, the colour or the size, so
        // each of them must be part of the key.
        QVERIFY(LineIcon::make(LineIcon::Shape::EyeCrossed, Qt::white).cacheKey()
                != eye.cacheKey());
        QVERIFY(LineIcon::make(LineIcon::Shape::Eye, Qt::red).cacheKey() != eye.cacheKey());
        QVERIFY(LineIcon::make(LineIcon::Shape::Eye, Qt::white, 20).cacheKey() != eye.cacheKey());
        QVERIFY(!eye.pixmap(24, 24).toImage().isNull());
    }

    // See tst_tinted_icon: icons drawn anew would flood Qt's pixmap cache.
    void formsOpenedAgainLeaveThePixmapCacheAsItWas()
    {
        const int limit = QPixmapCache::cacheLimit();
        QPixmapCache::clear();
        // Small enough to overflow if icons were drawn anew. At 4 bytes a pixel, 24x24 takes 2.25
        // KB and 48x48, for the ratio of 2, takes 9 KB; two shapes make 22.5 KB a form, and 200
        // forms about 4500 KB.
        QPixmapCache::setCacheLimit(256); // KB
        const auto openForm = [] {
            for (const auto shape : { LineIcon::Shape::Eye, LineIcon::Shape::EyeCrossed }) {
                const QIcon icon = LineIcon::make(shape, Qt::white);
                (void)icon.pixmap(24, 24);
                (void)icon.pixmap(QSize(24, 24), 2.0);
            }
        };
        // Opened once before the marker goes in, so what the icons cache on first use is already
        // there.
        openForm();
        QPixmap marker(64, 64);
        marker.fill(Qt::blue);
        const QPixmapCache::Key key = QPixmapCache::insert(marker);

        for (int opened = 0; opened < 200; ++opened)
            openForm();

        QPixmap found;
        const bool kept = QPixmapCache::find(key, &found);
        // Put back before the check, because a failing QVERIFY2 returns at once and would leave
        // the small limit to later tests.
        QPixmapCache::setCacheLimit(limit);
        QVERIFY2(kept, "the pixmap cache pushed out an entry in use");
    }
};

QTEST_MAIN(TestDrawnIcons)
#include "tst_drawn_icons.moc"
