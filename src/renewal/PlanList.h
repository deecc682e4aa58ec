#pragma once

#include "http/client/CachedRefresh.h"
#include "prefs/PreferencesSource.h"
#include "renewal/PlanListModel.h"

#include <QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

namespace kestro {

class RenewalService;

// The renewal page's plans without its window: the cached list, refreshed
// once per start whether or not anybody is signed in, and the chosen plan.
class PlanList : public QObject
{
    Q_OBJECT
public:
    // The plan chosen after a load: the fourth in the service's order.
    static constexpr int kInitialPosition = 3;

    PlanList(RenewalService& service, PreferencesSource preferences = {},
             QObject* parent = nullptr);

    PlanListModel& model() { return m_model; }

    // Shows the cache, asks the service (no busy indicator) and shows a list
    // that differs. Answers false when no answer came at all.
    QCoro::Task<bool> initPlans();
    // Marks the plan at the selected position alone.
    void initPlanSelection();
    // initPlans, then, unless the request failed, initPlanSelection.
    QCoro::Task<> load();
    // The process's first load (load), once: the window starts it after
    // its first frame, or the page when it is shown before that. Later
    // loads are the page's and the session's refreshes.
    void startFirstLoad();

    // A tile was clicked.
    void choose(int row);
    // The row "Renewal" buys: the selected position, or the last plan when
    // the service offers fewer, so that it is always the tile drawn as
    // chosen after a load. Nothing while the list is empty.
    std::optional<int> selectedRow() const;
    std::optional<Plan> selectedPlan() const;

signals:
    void plansChanged();

private:
    bool m_firstLoadStarted = false;
    RenewalService& m_service;
    PlanListModel m_model;
    int m_selected = kInitialPosition;
    std::shared_ptr<bool> m_callFailed = std::make_shared<bool>(false);
    CachedRefresh<QList<Plan>> m_refresh;
};

} // namespace kestro
