/*
 * Passes each line request to a RestClient made for that call, so no client is kept between calls.
 */
#include "connection/controller/ApiLineService.h"

#include "http/api/user/RestClient.h"
#include "http/client/APIClient.h"
#include "shared/ScreenContext.h"

namespace kestro {

ApiLineService::ApiLineService(ScreenContext* context, BuildConfig config)
    : m_context(context)
    , m_config(std::move(config))
{
}

QCoro::Task<ResultLines> ApiLineService::lines()
{
    RestClient client = co_await APIClient::create(m_context.data(), m_config);
    co_return co_await client.lines();
}

QCoro::Task<ResultLine> ApiLineService::lineConnect(LineConnect request)
{
    // request is taken by value, so it lives in the coroutine's frame while the client is being
    // created.
    RestClient client = co_await APIClient::create(m_context.data(), m_config);
    co_return co_await client.lineConnect(request);
}

} // namespace kestro
