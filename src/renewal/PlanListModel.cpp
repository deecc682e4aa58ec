/*
 * Holds the plans as a flat list and serves their texts and marks to the view. Replacing the list
 * resets the model, while choosing a plan rewrites the marks in place and announces the whole
 * range for that one role.
 */
#include "renewal/PlanListModel.h"

#include "renewal/PlanText.h"

namespace kestro {

int PlanListModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children, so a valid parent has none to count.
    return parent.isValid() ? 0 : static_cast<int>(m_plans.size());
}

QVariant PlanListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Plan& plan = m_plans.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return QString(PlanText::price(plan) + u' ' + PlanText::term(plan));
    case PriceRole:
        return PlanText::price(plan);
    case TermRole:
        return PlanText::term(plan);
    case CheckedRole:
        return plan.checked.value_or(false);
    case PidRole:
        return plan.pid ? QVariant(*plan.pid) : QVariant();
    default:
        return {};
    }
}

QHash<int, QByteArray> PlanListModel::roleNames() const
{
    return { { Qt::DisplayRole, "display" },
             { PriceRole, "price" },
             { TermRole, "term" },
             { CheckedRole, "checked" },
             { PidRole, "pid" } };
}

void PlanListModel::setPlans(const QList<Plan>& plans)
{
    beginResetModel();
    m_plans = plans;
    endResetModel();
}

std::optional<Plan> PlanListModel::plan(int row) const
{
    if (row < 0 || row >= m_plans.size())
        return std::nullopt;
    return m_plans.at(row);
}

void PlanListModel::markRow(int row)
{
    // Without rows there is no valid index range to announce.
    if (m_plans.isEmpty())
        return;
    // A row outside the list matches no plan and so clears every mark.
    for (qsizetype i = 0; i < m_plans.size(); ++i)
        m_plans[i].checked = i == row;
    marksChanged();
}

void PlanListModel::markPidOf(int row)
{
    if (row < 0 || row >= m_plans.size())
        return;
    // With pids 7, 9, 7, choosing row 0 marks rows 0 and 2.
    const std::optional<qint64> pid = m_plans.at(row).pid;
    for (qsizetype i = 0; i < m_plans.size(); ++i) {
        // A plan sent without a pid shares it with no other.
        m_plans[i].checked = pid ? m_plans.at(i).pid == pid : i == row;
    }
    marksChanged();
}

void PlanListModel::retranslate()
{
    // The price is left out because only the term, and the display text containing it, goes
    // through the catalogue.
    if (!m_plans.isEmpty())
        emit dataChanged(index(0), index(rowCount() - 1), { Qt::DisplayRole, TermRole });
}

void PlanListModel::marksChanged()
{
    emit dataChanged(index(0), index(rowCount() - 1), { CheckedRole });
}

} // namespace kestro
