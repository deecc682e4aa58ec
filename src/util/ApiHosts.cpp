#include "util/ApiHosts.h"

#include "shared/BuildConfig.h"

namespace kestro {

qint64 ApiHosts::count(const BuildConfig& config)
{
    return config.apiBaseUrls.size();
}

bool ApiHosts::isIndex(const BuildConfig& config, qint64 index)
{
    return index >= 0 && index < count(config);
}

QString ApiHosts::entry(const BuildConfig& config, qint64 index)
{
    // An empty list gives an empty address: the request then fails as
    // unanswered instead of the client failing.
    return config.apiBaseUrls.value(isIndex(config, index) ? index : 0);
}

qint64 ApiHosts::next(const BuildConfig& config, qint64 index)
{
    // A stray value wraps to 0 as well rather than walking off the list.
    return index >= 0 && index < count(config) - 1 ? index + 1 : 0;
}

} // namespace kestro
