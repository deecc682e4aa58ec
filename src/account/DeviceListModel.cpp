/*
 * Presents the device list as a flat Qt model, with the icon name worked out from the system on
 * each read and the whole list replaced at once by setDevices.
 */
#include "account/DeviceListModel.h"

namespace kestro {

QString DeviceListModel::iconNameFor(const QString& os)
{
    // The comparison is exact and case-sensitive: "win" has a picture, "Win" has none.
    if (os == u"win")
        return QStringLiteral("laptop_windows");
    if (os == u"darwin")
        return QStringLiteral("laptop_mac");
    if (os == u"ios")
        return QStringLiteral("apple");
    if (os == u"android")
        return QStringLiteral("android");
    return {};
}

int DeviceListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_devices.size());
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const
{
    // Rejects invalid indexes, rows out of range and indexes of another model, so the at() below
    // stays within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Device& device = m_devices.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return device.name.value_or(QString());
    case DidRole:
        return device.did.value_or(QString());
    case OsRole:
        return device.os.value_or(QString());
    case IconNameRole:
        return iconNameFor(device.os.value_or(QString()));
    default:
        return {};
    }
}

QHash<int, QByteArray> DeviceListModel::roleNames() const
{
    return {
        { DidRole, "did" }, { NameRole, "name" }, { OsRole, "os" }, { IconNameRole, "iconName" }
    };
}

void DeviceListModel::setDevices(QList<Device> devices)
{
    // The swap must stay between the two reset calls, which make views drop their old indexes and
    // read the rows again.
    beginResetModel();
    m_devices = std::move(devices);
    endResetModel();
}

} // namespace kestro
