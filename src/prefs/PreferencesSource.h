#pragma once

#include <QCoroTask>

#include <functional>

namespace kestro {

class PreferencesStore;

// Where a unit outside the core gets the preferences store: the app core
// hands one out (AppCore::preferences), a test hands its own. Awaiting it
// gives the store, loaded. An empty source means the process-wide store.
using PreferencesSource = std::function<QCoro::Task<PreferencesStore*>()>;

// Awaits `source`, or the process-wide store when it is empty.
QCoro::Task<PreferencesStore*> openPreferences(const PreferencesSource& source);

} // namespace kestro
