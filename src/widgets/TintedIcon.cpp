/*
 * Renders an SVG as a mask and fills it with one colour, once per pixel density, and hands the
 * drawing to drawnOnce() under a key naming path, colour and size.
 */
#include "widgets/TintedIcon.h"

#include "widgets/DrawnIcons.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace kestro {

QIcon tintedIcon(const QString& svgPath, const QColor& colour, int size)
{
    // The colour is written with its alpha, so two tints differing only in opacity get different
    // keys.
    const QString key
        = QStringLiteral("tinted|%1|%2|%3").arg(svgPath, colour.name(QColor::HexArgb)).arg(size);
    return drawnOnce(key, [&] {
        QIcon icon;
        // Drawn for the two screen densities in use, so neither is scaled blurry.
        for (const qreal ratio : { 1.0, 2.0 }) {
            const int device = qRound(size * ratio);
            QPixmap pixmap(device, device);
            pixmap.fill(Qt::transparent);
            {
                QPainter painter(&pixmap);
                QSvgRenderer(svgPath).render(&painter);
                // SourceIn replaces the picture's colours but keeps its alpha, smooth edges
                // included.
                painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
                painter.fillRect(pixmap.rect(), colour);
            }
            // Set after painting, so the drawing above works in device pixels: size 24 at ratio 2
            // fills 48 x 48.
            pixmap.setDevicePixelRatio(ratio);
            icon.addPixmap(pixmap);
        }
        return icon;
    });
}

} // namespace kestro
