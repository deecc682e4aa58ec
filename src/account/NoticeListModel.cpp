/*
 * Presents the notices as a flat Qt model of titles and HTML bodies, replaced as a whole by
 * setNotices.
 */
#include "account/NoticeListModel.h"

namespace kestro {

int NoticeListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_notices.size());
}

QVariant NoticeListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Notice& notice = m_notices.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        // A notice without a title keeps its row and shows an empty text.
        return notice.title.value_or(QString());
    case HtmlRole:
        return notice.text.value_or(QString());
    default:
        return {};
    }
}

QHash<int, QByteArray> NoticeListModel::roleNames() const
{
    return { { TitleRole, "title" }, { HtmlRole, "html" } };
}

void NoticeListModel::setNotices(QList<Notice> notices)
{
    // Views must learn of the reset before the rows change, or they would hold stale indexes.
    beginResetModel();
    m_notices = std::move(notices);
    endResetModel();
}

} // namespace kestro
