#pragma once

#include "http/model/response/Device.h"

#include <QAbstractListModel>
#include <QList>

namespace kestro {

// The account's devices in the order the service sends them.
class DeviceListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        DidRole = Qt::UserRole + 1,
        NameRole,
        OsRole,
        // The picture for the device's system (":/account/icons/<name>.svg"),
        // empty for a system without one.
        IconNameRole,
    };

    using QAbstractListModel::QAbstractListModel;

    // Only the four systems the service names have a picture; anything else
    // ("linux", a new one) is listed without, rather than with a wrong one.
    static QString iconNameFor(const QString& os);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setDevices(QList<Device> devices);
    const QList<Device>& devices() const { return m_devices; }

private:
    QList<Device> m_devices;
};

} // namespace kestro
