/*
 * Fetches the account, notices, referral figures and devices, and removes a device, through a REST
 * client made anew for each call. The answer is passed on as it came: checking its code is left to
 * the caller, as DeviceList::deleteDevice does, and exceptions reach the caller too.
 */
#include "account/ApiAccountService.h"

#include "http/api/user/RestClient.h"
#include "http/client/APIClient.h"
#include "shared/ScreenContext.h"

namespace kestro {

ApiAccountService::ApiAccountService(ScreenContext* context, BuildConfig config)
    : m_context(context)
    , m_config(std::move(config))
{
}

QCoro::Task<ResultUser> ApiAccountService::userInfo()
{
    RestClient client = co_await APIClient::create(m_context.data(), m_config);
    co_return co_await client.userInfo();
}

QCoro::Task<ResultNotice> ApiAccountService::notifications()
{
    RestClient client = co_await APIClient::create(m_context.data(), m_config);
    co_return co_await client.notifications();
}

QCoro::Task<ResultInviteCode> ApiAccountService::inviteCode()
{
    RestClient client = co_await APIClient::create(m_context.data(), m_config);
    co_return co_await client.inviteCode();
}

QCoro::Task<ResultDevices> ApiAccountService::devices()
{
    RestClient client = co_await APIClient::create(m_context.data(), m_config);
    co_return co_await client.devices();
}

// Taken by value, so the device id outlives the wait for the client.
QCoro::Task<Result> ApiAccountService::delDevice(DelDevice body)
{
    RestClient client = co_await APIClient::create(m_context.data(), m_config);
    co_return co_await client.delDevice(body);
}

} // namespace kestro
