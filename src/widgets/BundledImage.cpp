/*
 * Decodes images with a reader fixed to the format in the path's suffix, so content of another
 * format fails instead of being detected. Both functions share one loop, which stops at the first
 * unreadable image and keeps those before it.
 */
#include "widgets/BundledImage.h"

#include "shared/DebugLog.h"

#include <QFileInfo>
#include <QImageReader>

namespace kestro {

namespace {

QList<QPixmap> readAll(const QString& path, bool firstOnly)
{
    QImageReader reader(path, QFileInfo(path).suffix().toLower().toLatin1());
    reader.setAutoDetectImageFormat(false);
    QList<QPixmap> images;
    do {
        const QImage image = reader.read();
        if (image.isNull())
            break;
        images.append(QPixmap::fromImage(image));
    } while (!firstOnly && reader.jumpToNextImage());
    // Logged only when nothing was read; a later failure just ends the list.
    if (images.isEmpty())
        debugLog(lcUi(), QStringLiteral("could not read %1: %2").arg(path, reader.errorString()));
    return images;
}

} // namespace

QPixmap bundledImage(const QString& path)
{
    const QList<QPixmap> images = readAll(path, true);
    return images.isEmpty() ? QPixmap() : images.first();
}

QIcon bundledIcon(const QString& path)
{
    QIcon icon;
    for (const QPixmap& image : readAll(path, false))
        icon.addPixmap(image);
    return icon;
}

} // namespace kestro
