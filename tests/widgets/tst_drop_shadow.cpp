#include "widgets/DropShadow.h"
#include "widgets/SoftShadow.h"

#include <QImage>
#include <QPainter>
#include <QTest>

using namespace kestro;

namespace {

QImage shadowAround(const SoftShadow& shadow, const QRect& box, const QSize& canvas)
{
    QImage image(canvas, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    shadow.paint(painter, box);
    return image;
}

// Within what premultiplied rounding leaves of a faint pixel's colour.
bool closeTo(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) <= 8 && qAbs(a.green() - b.green()) <= 8
        && qAbs(a.blue() - b.blue()) <= 8;
}

} // namespace

class TestDropShadow : public QObject
{
    Q_OBJECT
private slots:
    void shadowFadesOutFromTheBox_data()
    {
        QTest::addColumn<qreal>("blur");
        QTest::addColumn<int>("corner");
        QTest::newRow("the sidebar's glow") << 5.0 << 15;
        QTest::newRow("square box") << 8.0 << 0;
        QTest::newRow("a pixel of blur") << 1.0 << 4;
        QTest::newRow("corner wider than the box's half") << 3.0 << 40;
    }
    void shadowFadesOutFromTheBox()
    {
        QFETCH(qreal, blur);
        QFETCH(int, corner);
        const QColor colour(0x3F, 0x51, 0xB5);
        const SoftShadow shadow(colour, blur, corner);
        const int m = shadow.margin();
        QVERIFY(m >= blur);
        const QRect box(m + 10, m + 10, 120, 60);
        const QImage image = shadowAround(shadow, box, box.size() + QSize(2 * m + 20, 2 * m + 20));

        // Out from the middle of each side: darkest at the box, fading to
        // nothing past the margin, never getting darker on the way.
        const QPoint centre = box.center();
        const struct
        {
            QPoint edge;
            QPoint step;
        } rays[] = { { { centre.x(), box.top() - 1 }, { 0, -1 } },
                     { { centre.x(), box.bottom() + 1 }, { 0, 1 } },
                     { { box.left() - 1, centre.y() }, { -1, 0 } },
                     { { box.right() + 1, centre.y() }, { 1, 0 } } };
        for (const auto& ray : rays) {
            int previous = 256;
            for (int d = 0; d < m; ++d) {
                const QColor pixel = image.pixelColor(ray.edge + d * ray.step);
                QVERIFY2(pixel.alpha() <= previous, qPrintable(QStringLiteral("at %1").arg(d)));
                previous = pixel.alpha();
                if (pixel.alpha() > 32) // the tint is the colour, not a grey
                    QVERIFY(closeTo(pixel, colour));
            }
            QVERIFY(image.pixelColor(ray.edge).alpha() > 0);
            QCOMPARE(image.pixelColor(ray.edge + m * ray.step).alpha(), 0);
        }
        // The sides are stretched, not scaled: one shade all along a side.
        QCOMPARE(image.pixelColor(box.left() + corner + m + 1, box.top() - 1),
                 image.pixelColor(box.right() - corner - m - 1, box.top() - 1));
        // A rounded corner casts less just off its tip than a side does.
        if (corner > 2)
            QVERIFY(image.pixelColor(box.topLeft() - QPoint(1, 1)).alpha()
                    < image.pixelColor(centre.x(), box.top() - 1).alpha());
    }

    void noBlurDrawsNothing()
    {
        const SoftShadow shadow(Qt::black, 0, 15);
        QCOMPARE(shadow.margin(), 0);
        const QImage image = shadowAround(shadow, QRect(10, 10, 50, 50), QSize(70, 70));
        QCOMPARE(image.pixelColor(9, 30).alpha(), 0);
        QCOMPARE(image.pixelColor(30, 30).alpha(), 0);
    }

    // The shadow sits just under its caster wherever the caster goes, and
    // what lies under the shadow still gets the clicks.
    void followsTheCasterAndLetsClicksThrough()
    {
        QWidget window;
        window.resize(300, 200);
        auto* under = new QWidget(&window);
        under->setGeometry(window.rect());
        auto* caster = new QWidget(&window);
        caster->setGeometry(10, 10, 80, 150);
        auto* shadow = new DropShadow(caster, Qt::black, 5, 15);
        const int m = SoftShadow(Qt::black, 5, 15).margin();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const auto placedUnderCaster = [&] {
            const QObjectList& order = window.children();
            return shadow->geometry() == caster->geometry().adjusted(-m, -m, m, m)
                && order.indexOf(shadow) == order.indexOf(caster) - 1;
        };
        QVERIFY(placedUnderCaster());
        caster->setGeometry(40, 20, 200, 150);
        QVERIFY(placedUnderCaster());
        under->raise();
        caster->raise();
        QVERIFY(placedUnderCaster());

        QCOMPARE(window.childAt(caster->geometry().right() + 2, 50), under);
        caster->hide();
        QVERIFY(shadow->isHidden());
        caster->show();
        QVERIFY(shadow->isVisible());
    }
};

QTEST_MAIN(TestDropShadow)
#include "tst_drop_shadow.moc"
