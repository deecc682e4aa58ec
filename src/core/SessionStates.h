#pragma once

#include "account/AccountFormService.h"
#include "account/AccountService.h"
#include "prefs/PreferencesSource.h"
#include "renewal/RenewalService.h"

#include <QObject>

#include <memory>

namespace kestro {

class AccountState;
class DeviceList;
class PlanList;
class ScreenContext;
class Session;

// What the signed-in pages show, kept once for the process rather than by
// each page: the account (user and notices), the devices and the plans, and
// the service calls every page and screen makes. The page table hands them
// to the pages; the pages load them and lay them out. Each state's refresh
// belongs to the Session's period, so an answer of an ended session is
// neither stored nor shown, and a sign-out clears what the account and the
// devices show.
class SessionStates : public QObject
{
    Q_OBJECT
public:
    struct Services
    {
        std::unique_ptr<AccountService> account;
        std::unique_ptr<RenewalService> renewal;
        std::unique_ptr<AccountFormService> forms;
    };

    // The real service; its messages go to `context`.
    static Services apiServices(ScreenContext* context);

    // Busy holds of the states' calls go to `context`.
    SessionStates(Services services, Session& session, ScreenContext* context,
                  PreferencesSource preferences = {}, QObject* parent = nullptr);
    ~SessionStates() override;

    AccountService& accountService() const { return *m_services.account; }
    RenewalService& renewalService() const { return *m_services.renewal; }
    AccountFormService& formService() const { return *m_services.forms; }

    AccountState& account() const { return *m_account; }
    DeviceList& devices() const { return *m_devices; }
    PlanList& plans() const { return *m_plans; }

    // Each state's first load of the process (see AccountState::startFirstLoad):
    // what the pages show is loaded at start even while their widgets wait
    // until they are first shown.
    void startFirstLoads();

private:
    // Declared before the states: a state's call may still hold its service
    // while the state goes.
    Services m_services;
    std::unique_ptr<AccountState> m_account;
    std::unique_ptr<DeviceList> m_devices;
    std::unique_ptr<PlanList> m_plans;
};

} // namespace kestro
