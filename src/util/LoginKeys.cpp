/*
 * Turns a sign-in answer into a complete set of keys, or nothing when one is missing, then stores
 * them and announces the sign-in.
 */
#include "util/LoginKeys.h"

#include "event/EventBus.h"
#include "event/model/UserLoggedInEvent.h"
#include "prefs/PreferencesStore.h"
#include "prefs/Settings.h"
#include "shared/AppConfig.h"

namespace kestro {

std::optional<LoginKeys> LoginKeys::fromAnswer(const ResultUser& answer)
{
    if (!answer.entities)
        return std::nullopt;
    const UserInfo& user = *answer.entities;
    // An empty token or a uid of 0 counts as missing.
    if (!user.email || !user.token || user.token->isEmpty() || !user.uid || *user.uid == 0
        || !user.expiredAt)
        return std::nullopt;
    return LoginKeys { *user.email, *user.token, *user.uid, *user.expiredAt };
}

QCoro::Task<> LoginKeys::persist(LoginKeys keys)
{
    PreferencesStore* store = co_await PreferencesStore::open();
    co_await store->set(Settings::email, keys.email);
    co_await store->set(Settings::token, keys.token);
    co_await store->set(Settings::uid, keys.uid);
    co_await store->set(Settings::expiredAt, keys.expiredAt);
    // Comes last so that no listener hears of the sign-in before the writes have been awaited.
    AppConfig::GLOBAL_EVENT_BUS().fire(UserLoggedInEvent {});
}

} // namespace kestro
