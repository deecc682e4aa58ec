/*
 * Carries out the renewal page's three requests, each by building its own client from the stored
 * context and configuration and passing that client's answer on. An exception on the way reaches
 * the caller, since nothing here catches it.
 */
#include "renewal/ApiRenewalService.h"

#include "http/api/user/RestClient.h"
#include "http/client/APIClient.h"
#include "shared/ScreenContext.h"

namespace kestro {

ApiRenewalService::ApiRenewalService(ScreenContext* context, BuildConfig config)
    : m_context(context)
    , m_config(std::move(config))
{
}

QCoro::Task<ResultPlan> ApiRenewalService::plans()
{
    // The client lives in this coroutine's frame, so it outlasts the request awaited below.
    RestClient client = co_await APIClient::create(m_context.data(), m_config);
    co_return co_await client.plans();
}

QCoro::Task<ResultPaymentMethod> ApiRenewalService::paymentMethod()
{
    RestClient client = co_await APIClient::create(m_context.data(), m_config);
    co_return co_await client.paymentMethod();
}

QCoro::Task<ResultOrder> ApiRenewalService::order(RequestOrderBean body)
{
    RestClient client = co_await APIClient::create(m_context.data(), m_config);
    co_return co_await client.order(body);
}

} // namespace kestro
