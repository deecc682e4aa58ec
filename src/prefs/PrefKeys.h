#pragma once

// The key constants (PrefKeys::pref_...) are made from the setting table in
// Settings.h, where each key is declared with its setting.
#include "prefs/Settings.h"
