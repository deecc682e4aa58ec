#pragma once

#include "prefs/PrefKeys.h"

#include <QLatin1String>
#include <QList>
#include <QString>

#include <optional>

namespace kestro {

enum class SettingKind {
    Int,
    Text,
};

// One persisted setting, declared once (Settings.h): its key, its type, what a
// reader gets while it is absent, whether signing out removes it and whether
// it lives in the credential storage instead of the settings file.
template <typename T> struct StoredSetting
{
    QLatin1String key;
    // Empty: absence means something of its own (not signed in, no cache).
    std::optional<T> fallback;
    bool clearedAtSignOut = false;
    bool secret = false;
};

using IntSetting = StoredSetting<qint64>;
using TextSetting = StoredSetting<QString>;

// The declaration as the store sees it, whatever its type.
struct SettingInfo
{
    QLatin1String key;
    SettingKind kind;
    bool clearedAtSignOut;
    bool secret;
};

} // namespace kestro
