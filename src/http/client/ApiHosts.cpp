#include "http/client/ApiHosts.h"

#include "prefs/PreferencesStore.h"
#include "prefs/Settings.h"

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

QCoro::Task<QString> ApiHosts::current(const BuildConfig& config)
{
    const BuildConfig hosts = config; // the caller's object may not outlive the wait
    PreferencesStore* store = co_await PreferencesStore::open();
    const std::optional<qint64> index = store->get(Settings::apiHostIndex);
    if (!index) {
        // Only in memory is enough for this run; the write reaches disk on its own.
        store->set(Settings::apiHostIndex, 0);
        co_return ApiHosts::entry(hosts, 0);
    }
    co_return ApiHosts::entry(hosts, *index);
}

QCoro::Task<QString> ApiHosts::advance(const BuildConfig& config)
{
    const BuildConfig hosts = config;
    PreferencesStore* store = co_await PreferencesStore::open();
    const std::optional<qint64> index = store->get(Settings::apiHostIndex);
    if (!index) {
        store->set(Settings::apiHostIndex, 0);
        co_return ApiHosts::entry(hosts, 0);
    }
    const qint64 next = ApiHosts::next(hosts, *index);
    store->set(Settings::apiHostIndex, next);
    co_return ApiHosts::entry(hosts, next);
}

} // namespace kestro
