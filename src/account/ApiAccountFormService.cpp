/*
 * Carries each account form call to the REST API in two awaited steps: APIClient::create makes a
 * client from the screen context and build config, then the matching client method sends the body.
 * Nothing is kept between calls, and an exception from either step reaches whoever awaits the
 * task.
 */
#include "account/ApiAccountFormService.h"

#include "http/api/user/RestClient.h"
#include "http/client/APIClient.h"
#include "shared/ScreenContext.h"

namespace kestro {

ApiAccountFormService::ApiAccountFormService(ScreenContext* context, BuildConfig config)
    : m_context(context)
    , m_config(std::move(config))
{
}

// The body is taken by value so that it lives in the coroutine while the client is being made; a
// reference could dangle across that wait.
QCoro::Task<ResultUser> ApiAccountFormService::login(Login body)
{
    RestClient client = co_await APIClient::create(m_context.data(), m_config);
    co_return co_await client.login(body);
}

QCoro::Task<ResultUser> ApiAccountFormService::registerUser(Register body)
{
    RestClient client = co_await APIClient::create(m_context.data(), m_config);
    co_return co_await client.registerUser(body);
}

QCoro::Task<Result> ApiAccountFormService::sendVerify(Register body)
{
    RestClient client = co_await APIClient::create(m_context.data(), m_config);
    co_return co_await client.sendVerify(body);
}

QCoro::Task<ResultUser> ApiAccountFormService::resetPassword(Register body)
{
    RestClient client = co_await APIClient::create(m_context.data(), m_config);
    co_return co_await client.resetPassword(body);
}

QCoro::Task<ResultUser> ApiAccountFormService::modifyPassword(Register body)
{
    RestClient client = co_await APIClient::create(m_context.data(), m_config);
    co_return co_await client.modifyPassword(body);
}

} // namespace kestro
