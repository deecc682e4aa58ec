#pragma once

#include "http/model/response/Plan.h"

#include <QAbstractListModel>
#include <QList>

#include <optional>

namespace kestro {

// The plan tiles: one row per plan, in the service's order, with the
// `checked` mark each tile is drawn with.
class PlanListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        PriceRole = Qt::UserRole + 1,
        TermRole,
        CheckedRole,
        PidRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setPlans(const QList<Plan>& plans);
    const QList<Plan>& plans() const { return m_plans; }
    std::optional<Plan> plan(int row) const;

    // Only the plan at `row` marked; nothing when the list is empty.
    void markRow(int row);
    // Every plan whose pid is that of the plan at `row` marked, the others
    // not: two plans that share a pid are chosen together.
    void markPidOf(int row);

    // The catalogue changed: the term lines read differently now.
    void retranslate();

private:
    void marksChanged();

    QList<Plan> m_plans;
};

} // namespace kestro
