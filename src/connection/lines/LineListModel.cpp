/*
 * Serves the lines to a view by role and marks the one whose lid is selected. The list and the
 * selected lid are set independently, in either order, and the mark is worked out on each read.
 */
#include "connection/lines/LineListModel.h"

namespace kestro {

int LineListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_lines.size());
}

QVariant LineListModel::data(const QModelIndex& index, int role) const
{
    // Turns away invalid, foreign and out-of-range indexes, so at() below stays within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Line& line = m_lines.at(index.row());
    const auto text
        = [](const std::optional<QString>& value) { return value ? QVariant(*value) : QVariant(); };
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return text(line.name);
    case Qt::AccessibleTextRole:
        // Falls back to the lid so that a nameless line still has something to be read aloud.
        return line.name.value_or(line.lid.value_or(QString()));
    case LidRole:
        return text(line.lid);
    case CountryRole:
        return text(line.country);
    case TypeRole:
        return line.type ? QVariant(*line.type) : QVariant();
    case OnlineRole:
        return line.online.value_or(false);
    case SelectedRole:
        // Without the has_value test, a line without a lid would be marked while nothing is
        // selected, since two empty optionals are equal.
        return m_selectedLid.has_value() && line.lid == m_selectedLid;
    default:
        return {};
    }
}

QHash<int, QByteArray> LineListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(LidRole, "lid");
    names.insert(NameRole, "name");
    names.insert(CountryRole, "country");
    names.insert(TypeRole, "type");
    names.insert(OnlineRole, "online");
    names.insert(SelectedRole, "selected");
    return names;
}

void LineListModel::setLines(QList<Line> lines)
{
    beginResetModel();
    m_lines = std::move(lines);
    endResetModel();
}

void LineListModel::setSelectedLid(const std::optional<QString>& lid)
{
    if (m_selectedLid == lid)
        return;
    m_selectedLid = lid;
    // All rows are reported because the old and new positions are not tracked; an empty list has
    // no last row to name.
    if (!m_lines.isEmpty())
        emit dataChanged(index(0), index(rowCount() - 1), { SelectedRole });
}

} // namespace kestro
