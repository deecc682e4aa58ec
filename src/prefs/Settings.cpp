#include "prefs/Settings.h"

namespace kestro::Settings {

namespace {

template <typename T> SettingInfo info(const StoredSetting<T>& setting)
{
    constexpr SettingKind kind = std::is_same_v<T, qint64> ? SettingKind::Int : SettingKind::Text;
    return { setting.key, kind, setting.clearedAtSignOut, setting.secret };
}

} // namespace

const QList<SettingInfo>& all()
{
    // Sign-out removes in this order: e-mail first, so a half-finished
    // removal never looks signed in.
    static const QList<SettingInfo> table {
        info(email),
        info(token),
        info(uid),
        info(expiredAt),
        info(userInfo),
        info(devices),
        info(language),
        info(interfaceMode),
        info(blockAds),
        info(connectionMode),
        info(selectedLineLid),
        info(selectedLineName),
        info(lines),
        info(notifications),
        info(plans),
        info(paymentMethods),
        info(deviceId),
        info(apiHostIndex),
        info(manualProxyNoticeShown),
    };
    return table;
}

const SettingInfo* find(const QString& key)
{
    for (const SettingInfo& setting : all()) {
        if (setting.key == key)
            return &setting;
    }
    return nullptr;
}

} // namespace kestro::Settings
