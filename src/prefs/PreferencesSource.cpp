#include "prefs/PreferencesSource.h"

#include "prefs/PreferencesStore.h"

namespace kestro {

QCoro::Task<PreferencesStore*> openPreferences(const PreferencesSource& source)
{
    // Called before the first suspension, so the source may be a temporary.
    return source ? source() : PreferencesStore::open();
}

} // namespace kestro
