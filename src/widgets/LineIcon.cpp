/*
 * Draws outline icons from vector shapes. make() builds a key from shape, colour and size, and
 * drawnOnce() runs the drawing only for a key it does not hold yet. The drawing scales a painter
 * to the shape grid and lets drawShape() paint with the same coordinates at every size; pen and
 * brush are set before that call.
 */
#include "widgets/LineIcon.h"

#include "widgets/DrawnIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kestro {

namespace {

// Shapes are drawn on a 24 x 24 grid and scaled to the requested size.
void drawShape(QPainter& p, LineIcon::Shape shape)
{
    using Shape = LineIcon::Shape;
    switch (shape) {
    case Shape::Eye:
    case Shape::EyeCrossed: {
        QPainterPath lid;
        lid.moveTo(2, 12);
        // A quadratic curve goes only halfway to its control point: from y 12 with the control at
        // y 2 it peaks at y 7, and the lower lid reaches y 17. The pupil, from 9 to 15, fits
        // between them.
        lid.quadTo(12, 2, 22, 12);
        lid.quadTo(12, 22, 2, 12);
        p.drawPath(lid);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        if (shape == Shape::EyeCrossed)
            p.drawLine(QPointF(4, 20), QPointF(20, 4));
        break;
    }
    case Shape::Globe:
    case Shape::Web:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawEllipse(QPointF(12, 12), 4, 9);
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
        if (shape == Shape::Web) {
            // At 4.5 units from the centre the circle of radius 9 is about 7.8 wide to each side,
            // so lines from 5 to 19 end just inside it.
            p.drawLine(QPointF(5, 7.5), QPointF(19, 7.5));
            p.drawLine(QPointF(5, 16.5), QPointF(19, 16.5));
        }
        break;
    case Shape::Block:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        // The ends lie on the rim at 45 degrees: 12 - 9 * 0.707 is about 5.6.
        p.drawLine(QPointF(5.6, 5.6), QPointF(18.4, 18.4));
        break;
    case Shape::Api:
        p.drawPolyline(QPolygonF({ QPointF(8, 6), QPointF(3, 12), QPointF(8, 18) }));
        p.drawPolyline(QPolygonF({ QPointF(16, 6), QPointF(21, 12), QPointF(16, 18) }));
        p.drawLine(QPointF(13.5, 5), QPointF(10.5, 19));
        break;
    case Shape::Download:
        p.drawLine(QPointF(12, 3), QPointF(12, 15));
        p.drawPolyline(QPolygonF({ QPointF(7, 10), QPointF(12, 15), QPointF(17, 10) }));
        p.drawLine(QPointF(4, 20), QPointF(20, 20));
        break;
    case Shape::Power:
        // An open ring, its gap at the top, and the bar through the gap.
        p.drawArc(QRectF(4, 5, 16, 16), 120 * 16, -240 * 16);
        p.drawLine(QPointF(12, 3), QPointF(12, 12));
        break;
    case Shape::Bolt:
        // A lightning bolt: the connection comes by itself.
        p.drawPolygon(QPolygonF({ QPointF(13.5, 3), QPointF(6, 13.5), QPointF(11.5, 13.5),
                                  QPointF(10.5, 21), QPointF(18, 10.5), QPointF(12.5, 10.5) }));
        break;
    case Shape::ChevronRight:
        p.drawPolyline(QPolygonF({ QPointF(9, 5), QPointF(16, 12), QPointF(9, 19) }));
        break;
    case Shape::ChevronLeft:
        p.drawPolyline(QPolygonF({ QPointF(15, 5), QPointF(8, 12), QPointF(15, 19) }));
        break;
    }
}

} // namespace

QIcon LineIcon::make(Shape shape, const QColor& color, int size)
{
    // The key must hold everything the drawing depends on, or two different icons would share one
    // entry. HexArgb includes the alpha, so colours differing only in opacity stay apart: Eye in
    // opaque white at 24 gives "line|0|#ffffffff|24".
    const QString key = QStringLiteral("line|%1|%2|%3")
                            .arg(static_cast<int>(shape))
                            .arg(color.name(QColor::HexArgb))
                            .arg(size);
    return drawnOnce(key, [&] {
        QIcon icon;
        // Two resolutions so the icon stays sharp on scaled screens.
        for (const int scale : { 1, 2 }) {
            QPixmap pixmap(size * scale, size * scale);
            // A new pixmap's content is undefined until it is filled.
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(size * scale / 24.0, size * scale / 24.0);
            // The width is in grid units and scales with the icon: 1.8 pixels at size 24, 3.6 in
            // its double-resolution pixmap.
            QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            drawShape(painter, shape);
            painter.end();
            icon.addPixmap(pixmap);
        }
        return icon;
    });
}

} // namespace kestro
