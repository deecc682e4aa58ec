/*
 * Turns single-colour SVG shapes into tinted pixmaps and keeps them in Qt's application-wide
 * QPixmapCache. A miss renders the shape at device resolution, recolours it and stores it; icons
 * are assembled from the same pixmaps.
 */
#include "pages/home/HomeIcons.h"

#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <QtMath>

namespace kestro {

namespace {

// With no default case, a compiler can warn about an enumerator that has no picture; a value
// outside the enum yields an empty path.
QString resourceOf(HomeIcons::Icon icon)
{
    switch (icon) {
    case HomeIcons::NetworkCheck:
        return QStringLiteral(":/home/icons/network_check.svg");
    case HomeIcons::Power:
        return QStringLiteral(":/home/icons/power_settings_new.svg");
    case HomeIcons::LocationPin:
        return QStringLiteral(":/home/icons/location_on.svg");
    case HomeIcons::ForwardArrow:
        return QStringLiteral(":/home/icons/arrow_forward_ios.svg");
    case HomeIcons::Refresh:
        return QStringLiteral(":/home/icons/refresh.svg");
    case HomeIcons::SignalFull:
        return QStringLiteral(":/home/icons/signal_cellular_alt.svg");
    case HomeIcons::SignalOneBar:
        return QStringLiteral(":/home/icons/signal_cellular_alt_1_bar.svg");
    case HomeIcons::CheckCircle:
        return QStringLiteral(":/home/icons/check_circle.svg");
    }
    return {};
}

} // namespace

QPixmap HomeIcons::pixmap(Icon icon, int size, const QColor& colour, qreal devicePixelRatio)
{
    // Each input that alters the pixels is part of the key; leaving one out would return a picture
    // of the wrong colour or scale.
    const QString key = QStringLiteral("kestro-home-icon-%1-%2-%3-%4")
                            .arg(icon)
                            .arg(size)
                            .arg(colour.rgba())
                            .arg(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;

    // Rounded up for fractional ratios: 22 logical pixels at 1.25 make 27.5, hence 28 device
    // pixels.
    const int device = qCeil(size * devicePixelRatio);
    QPixmap result(device, device);
    // A new QPixmap has undefined content, and SourceIn below would tint any leftover coverage.
    result.fill(Qt::transparent);
    {
        QPainter painter(&result);
        QSvgRenderer renderer(resourceOf(icon));
        renderer.render(&painter);
        // The source pictures are black shapes: keep their coverage, take our colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(result.rect(), colour);
    }
    // Set only after painting, so that the painter above works in plain device pixels.
    result.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, result);
    return result;
}

QIcon HomeIcons::icon(Icon icon, int size, const QColor& colour)
{
    QIcon result;
    for (const qreal ratio : { 1.0, 2.0 })
        result.addPixmap(pixmap(icon, size, colour, ratio));
    return result;
}

} // namespace kestro
