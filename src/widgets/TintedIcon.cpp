#include "widgets/TintedIcon.h"

#include <QCoreApplication>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSvgRenderer>

namespace kestro {

namespace {

QIcon draw(const QString& svgPath, const QColor& colour, int size)
{
    QIcon icon;
    // Drawn for the two screen densities in use, so neither is scaled blurry.
    for (const qreal ratio : { 1.0, 2.0 }) {
        const int device = qRound(size * ratio);
        QPixmap pixmap(device, device);
        pixmap.fill(Qt::transparent);
        {
            QPainter painter(&pixmap);
            QSvgRenderer(svgPath).render(&painter);
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(pixmap.rect(), colour);
        }
        pixmap.setDevicePixelRatio(ratio);
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Owned by the application, so no picture outlives the display it was made for.
QHash<QString, QIcon>& drawnIcons()
{
    static QPointer<QObject> owner;
    static QHash<QString, QIcon> icons;
    if (!owner) {
        owner = new QObject(QCoreApplication::instance());
        QObject::connect(owner, &QObject::destroyed, [] { icons.clear(); });
    }
    return icons;
}

} // namespace

QIcon tintedIcon(const QString& svgPath, const QColor& colour, int size)
{
    // Screens build their rows anew with each fresh list. Qt's pixmap cache
    // keeps what an icon hands out under the key of the pixmap it came from,
    // so an icon drawn anew for every row left entries no one could ask for
    // again, filling the cache to its limit and pushing out those in use.
    // One icon per picture keeps to one set of entries.
    QHash<QString, QIcon>& icons = drawnIcons();
    const QString key
        = svgPath + u'|' + colour.name(QColor::HexArgb) + u'|' + QString::number(size);
    auto found = icons.constFind(key);
    if (found == icons.cend())
        found = icons.insert(key, draw(svgPath, colour, size));
    return *found;
}

} // namespace kestro
