/*
 * Declares a flat, read-only list model whose contents are replaced as a whole, while a change of
 * selection touches one role only.
 */
#pragma once

#include "http/model/response/Line.h"

#include <QAbstractListModel>
#include <QList>

namespace kestro {

// The service's lines in the order it sent them, with the selection mark.
class LineListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    // Numbered from above Qt::UserRole to stay clear of Qt's own roles.
    enum Role {
        LidRole = Qt::UserRole + 1,
        NameRole,
        CountryRole,
        TypeRole,
        OnlineRole,
        SelectedRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setLines(QList<Line> lines);
    const QList<Line>& lines() const { return m_lines; }
    void setSelectedLid(const std::optional<QString>& lid);

private:
    QList<Line> m_lines;
    // Held as a lid and not as a row, so the mark follows its line when setLines() brings another
    // order.
    std::optional<QString> m_selectedLid;
};

} // namespace kestro
