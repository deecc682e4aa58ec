#include "widgets/DrawnIcons.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>

namespace kestro {

namespace {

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

QIcon drawnOnce(const QString& key, const std::function<QIcon()>& draw)
{
    QHash<QString, QIcon>& icons = drawnIcons();
    auto found = icons.constFind(key);
    if (found == icons.cend())
        found = icons.insert(key, draw());
    return *found;
}

} // namespace kestro
