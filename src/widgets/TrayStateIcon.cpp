#include "widgets/TrayStateIcon.h"

#include "widgets/DrawnIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kestro {

namespace {

using Phase = ConnectionStatus::Phase;

// The application icon's colours (assets/kestro.svg) and two of our own.
const QColor kTile(0x1e, 0x23, 0x31);
const QColor kTileEdge(0x3a, 0x41, 0x55);
const QColor kCyan(0x3c, 0xc8, 0xd4);
const QColor kGrey(0xa4, 0xac, 0xbd);
const QColor kAmber(0xf2, 0xb3, 0x3d);
const QColor kRed(0xff, 0x5a, 0x5f);

// The application icon's outer shield, on its 256 grid.
QPainterPath shield()
{
    QPainterPath path;
    path.moveTo(128, 34);
    path.cubicTo(158, 52, 186, 58, 206, 56);
    path.cubicTo(208, 126, 186, 186, 128, 222);
    path.cubicTo(70, 186, 48, 126, 50, 56);
    path.cubicTo(70, 58, 98, 52, 128, 34);
    path.closeSubpath();
    return path;
}

} // namespace

QPixmap TrayStateIcon::draw(Phase phase, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);

    // The tile, a hair inside the pixel grid so its edge stays crisp.
    const qreal s = size;
    const QRectF tile(0.5, 0.5, s - 1, s - 1);
    p.setPen(QPen(kTileEdge, 1));
    p.setBrush(kTile);
    p.drawRoundedRect(tile, s * 0.22, s * 0.22);

    // The shield fills the tile more than on the application icon: at 16
    // pixels every one counts. Its outline is never thinner than 1.6 px.
    const qreal margin = s * 0.14;
    const QPainterPath outline = shield();
    const QRectF box = outline.boundingRect();
    const qreal scale = std::min((s - 2 * margin) / box.width(), (s - 2 * margin) / box.height());
    QTransform toTile;
    toTile.translate(s / 2, s / 2);
    toTile.scale(scale, scale);
    toTile.translate(-box.center().x(), -box.center().y());
    const QPainterPath path = toTile.map(outline);
    const qreal stroke = std::max(1.6, s * 0.09);

    const auto strokeIn = [&](const QColor& colour) {
        p.setPen(QPen(colour, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    };

    switch (phase) {
    case Phase::Connected:
        p.setPen(QPen(kCyan, stroke * 0.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(kCyan);
        p.drawPath(path);
        break;
    case Phase::Connecting: {
        strokeIn(kAmber);
        // The lower half filled: on its way.
        const QRectF bounds = path.boundingRect();
        QPainterPath lower;
        lower.addRect(
            QRectF(bounds.left(), bounds.center().y(), bounds.width(), bounds.height() / 2 + 1));
        p.setPen(Qt::NoPen);
        p.setBrush(kAmber);
        p.drawPath(path.intersected(lower));
        break;
    }
    case Phase::Disconnected:
        strokeIn(kGrey);
        break;
    case Phase::Problem: {
        strokeIn(kRed);
        // An exclamation mark: a bar and a dot in the shield's middle.
        const QRectF bounds = path.boundingRect();
        const qreal x = bounds.center().x();
        const qreal top = bounds.top() + bounds.height() * 0.24;
        const qreal barEnd = bounds.top() + bounds.height() * 0.56;
        const qreal dot = bounds.top() + bounds.height() * 0.74;
        p.setPen(QPen(kRed, stroke, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(x, top), QPointF(x, barEnd));
        p.drawPoint(QPointF(x, dot));
        break;
    }
    case Phase::Blocked: {
        // A red shield with a bar across it, as on a "no entry" sign:
        // nothing passes, unlike the outline of a mere failure.
        p.setPen(QPen(kRed, stroke * 0.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(kRed);
        p.drawPath(path);
        const QRectF bounds = path.boundingRect();
        const qreal y = bounds.top() + bounds.height() * 0.42;
        const qreal inset = bounds.width() * 0.24;
        p.setPen(QPen(kTile, std::max(1.6, s * 0.11), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(bounds.left() + inset, y), QPointF(bounds.right() - inset, y));
        break;
    }
    }
    p.end();
    return pixmap;
}

QIcon TrayStateIcon::make(Phase phase)
{
    return drawnOnce(QStringLiteral("tray-state|%1").arg(static_cast<int>(phase)), [phase] {
        QIcon icon;
        for (const int size : sizes())
            icon.addPixmap(draw(phase, size));
        return icon;
    });
}

} // namespace kestro
