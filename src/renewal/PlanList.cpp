/*
 * Loads the plans through a cached refresh, which feeds the model, and keeps the chosen position
 * apart from the model's marks. A shared flag carries a thrown service call past the refresh to
 * the load, which then leaves the marks alone.
 */
#include "renewal/PlanList.h"

#include "prefs/Settings.h"
#include "renewal/RenewalService.h"
#include "shared/DebugLog.h"

#include <utility>

namespace kestro {

namespace {

// Notes a call that brought no answer at all, then lets the failure go on.
QCoro::Task<ResultPlan> callNoting(RenewalService& service, std::shared_ptr<bool> failed)
{
    try {
        // Awaited inside the try, so a failure during the request is caught here as well.
        co_return co_await service.plans();
    } catch (...) {
        *failed = true;
        throw;
    }
}

} // namespace

PlanList::PlanList(RenewalService& service, PreferencesSource preferences, QObject* parent)
    : QObject(parent)
    , m_service(service)
    , m_refresh({
          .cache = Settings::plans,
          .call = [this, failed = m_callFailed] { return callNoting(m_service, failed); },
          .show =
              [this](const QList<Plan>& plans) {
                  m_model.setPlans(plans);
                  emit plansChanged();
              },
          .failed = [](const QString& why) { debugLog(lcUi(), QStringLiteral("plans: ") + why); },
          .owner = this,
          .preferences = std::move(preferences),
      })
{
}

QCoro::Task<bool> PlanList::initPlans()
{
    // The local copy keeps the flag readable after the wait, even if this object is gone by then.
    const std::shared_ptr<bool> failed = m_callFailed;
    *failed = false;
    co_await m_refresh.run();
    co_return !*failed;
}

void PlanList::initPlanSelection()
{
    if (const std::optional<int> row = selectedRow())
        m_model.markRow(*row);
}

QCoro::Task<> PlanList::load()
{
    // The list may be destroyed during the wait, so it is checked before the selection is touched.
    QPointer<PlanList> self(this);
    const bool answered = co_await initPlans();
    if (self && answered)
        self->initPlanSelection();
}

void PlanList::startFirstLoad()
{
    if (std::exchange(m_firstLoadStarted, true))
        return;
    load();
}

void PlanList::choose(int row)
{
    if (row < 0 || row >= m_model.rowCount())
        return;
    m_model.markPidOf(row);
    m_selected = row;
}

std::optional<int> PlanList::selectedRow() const
{
    const int count = m_model.rowCount();
    if (count == 0)
        return std::nullopt;
    // With two plans and position 3 this gives min(3, 1) = 1, the last row; m_selected itself
    // stays 3.
    return qMin(m_selected, count - 1);
}

std::optional<Plan> PlanList::selectedPlan() const
{
    const std::optional<int> row = selectedRow();
    return row ? m_model.plan(*row) : std::nullopt;
}

} // namespace kestro
