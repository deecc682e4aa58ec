/*
 * Expands the KESTRO_SETTINGS list into one constant table, built on first use, which key lookups
 * scan in order.
 */
#include "prefs/Settings.h"

namespace kestro::Settings {

namespace {

template <typename T> SettingInfo info(const StoredSetting<T>& setting)
{
    return { setting.key, StoredSetting<T>::kind, setting.clearedAtSignOut, setting.secret };
}

} // namespace

const QList<SettingInfo>& all()
{
    // Only an entry's first argument, the setting object, is used here.
    static const QList<SettingInfo> table {
#define KESTRO_SETTING_INFO(name, ...) info(name),
        KESTRO_SETTINGS(KESTRO_SETTING_INFO)
#undef KESTRO_SETTING_INFO
    };
    return table;
}

// The pointer refers into the static table, so callers must not delete it; an undeclared key gives
// nullptr.
const SettingInfo* find(const QString& key)
{
    for (const SettingInfo& setting : all()) {
        if (setting.key == key)
            return &setting;
    }
    return nullptr;
}

} // namespace kestro::Settings
