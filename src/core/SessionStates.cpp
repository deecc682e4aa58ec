/*
 * Builds the account, device and plan states over one shared set of services; their first loads
 * are started by a separate call.
 */
#include "core/SessionStates.h"

#include "account/AccountState.h"
#include "account/ApiAccountFormService.h"
#include "account/ApiAccountService.h"
#include "account/DeviceList.h"
#include "renewal/ApiRenewalService.h"
#include "renewal/PlanList.h"
#include "session/Session.h"

namespace kestro {

SessionStates::Services SessionStates::apiServices(ScreenContext* context)
{
    return { .account = std::make_unique<ApiAccountService>(context),
             .renewal = std::make_unique<ApiRenewalService>(context),
             .forms = std::make_unique<ApiAccountFormService>(context) };
}

// The states are built from m_services, not from the parameter, which has been moved from by then.
SessionStates::SessionStates(Services services, Session& session, ScreenContext* context,
                             PreferencesSource preferences, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_account(std::make_unique<AccountState>(*m_services.account, context, preferences))
    , m_devices(std::make_unique<DeviceList>(*m_services.account, context, preferences))
    , m_plans(std::make_unique<PlanList>(*m_services.renewal, preferences))
{
    // Only the account and the devices follow the session's sign-in here.
    m_account->followSignIn(session);
    m_devices->followSignIn(session);
}

// Defined here, where the state types are complete, as unique_ptr needs to delete them.
SessionStates::~SessionStates() = default;

void SessionStates::startFirstLoads()
{
    m_account->startFirstLoad();
    m_devices->startFirstLoad();
    m_plans->startFirstLoad();
}

} // namespace kestro
