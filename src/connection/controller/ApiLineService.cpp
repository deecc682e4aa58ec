#include "connection/controller/ApiLineService.h"

#include "app/ScreenContext.h"
#include "http/api/user/RestClient.h"
#include "http/client/APIClient.h"

namespace kestro {

ApiLineService::ApiLineService(ScreenContext* context)
    : m_context(context)
{
}

QCoro::Task<ResultLines> ApiLineService::lines()
{
    RestClient client = co_await APIClient::create(m_context.data());
    co_return co_await client.lines();
}

QCoro::Task<ResultLine> ApiLineService::lineConnect(LineConnect request)
{
    RestClient client = co_await APIClient::create(m_context.data());
    co_return co_await client.lineConnect(request);
}

} // namespace kestro
