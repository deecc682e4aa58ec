#include "http/client/SignedInCalls.h"

#include "prefs/PreferencesStore.h"
#include "prefs/Settings.h"

#include <utility>

namespace kestro {

namespace {

class StoredLoginOnly final : public SignedInCalls
{
public:
    quint64 period() const override { return 0; }
    // A period number taken from an installed object counts here only if it is 0 too.
    bool isCurrent(quint64 period) const override { return period == 0 && storeHoldsLogin(); }
    QCoro::Task<bool> checkSignedIn() override
    {
        // The store has to be open first: storeHoldsLogin() answers false while there is no
        // instance.
        co_await PreferencesStore::open();
        co_return storeHoldsLogin();
    }
    QCoro::Task<> tokenSettled() override { co_return; }
    void tokenRefused() override { }
};

// Not owned: an installed object must be replaced before it is destroyed.
SignedInCalls* g_installed = nullptr;

} // namespace

SignedInCalls& SignedInCalls::current()
{
    static StoredLoginOnly standIn;
    return g_installed ? *g_installed : standIn;
}

SignedInCalls* SignedInCalls::install(SignedInCalls* calls)
{
    return std::exchange(g_installed, calls);
}

bool SignedInCalls::storeHoldsLogin()
{
    const PreferencesStore* store = PreferencesStore::instance();
    if (!store)
        return false;
    // An absent uid passes: only a stored 0 marks a half-finished sign-in.
    return store->get(Settings::token).has_value() && store->get(Settings::email).has_value()
        && store->get(Settings::uid) != std::optional<qint64>(0);
}

} // namespace kestro
