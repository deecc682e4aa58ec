#pragma once

#include "http/model/response/Notice.h"

#include <QAbstractListModel>
#include <QList>

namespace kestro {

// The service's notices in the order it sends them: a title and an HTML body.
class NoticeListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        TitleRole = Qt::UserRole + 1,
        // The body as the service wrote it: an HTML fragment, not to be trusted.
        HtmlRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setNotices(QList<Notice> notices);

private:
    QList<Notice> m_notices;
};

} // namespace kestro
