#include "http/client/APIClient.h"

#include "http/client/ApiChannel.h"
#include "http/client/ApiHosts.h"
#include "http/client/BaseInterceptor.h"
#include "shared/ScreenContext.h"

#include <QPointer>

namespace kestro {

QCoro::Task<RestClient> APIClient::create(ScreenContext* context, const BuildConfig& config)
{
    // Taken before the first wait: neither argument is guaranteed to outlive it.
    BaseInterceptor interceptor(config, context);
    const BuildConfig hosts = config;
    const QString baseUrl = co_await ApiHosts::current(hosts);
    co_return RestClient(std::make_shared<ApiChannel>(baseUrl, std::move(interceptor)));
}

} // namespace kestro
