#pragma once

#include "prefs/StoredSetting.h"

#include <QList>
#include <QString>

// Every setting the client persists, each declared once, as one line of this
// table: its name in code, its stored key, its type (Int, Flag or Text), what
// a reader gets while it is absent, whether signing out removes it and
// whether it is a secret (kept in the credential storage, never the file).
// The key constants (PrefKeys::pref_...), the typed declarations
// (Settings::language, ...) and the list of them all (Settings::all(), which
// gives the store its type table and the sign-out list) are made from it, so
// a new setting is a new line here and nothing else.
//
// Signing out removes the cleared ones in this order: e-mail first, so that a
// half-finished removal never looks signed in.
// clang-format off
#define KESTRO_SETTINGS(SETTING)                                                                   \
    /* The signed-in user. */                                                                      \
    SETTING(email, pref_api_user_email, Text, std::nullopt, kClear, kPlain)                        \
    SETTING(token, pref_api_user_token, Text, std::nullopt, kClear, kSecret)                       \
    SETTING(uid, pref_api_user_uid, Int, std::nullopt, kClear, kPlain)                             \
    SETTING(expiredAt, pref_api_user_expired_at, Int, std::nullopt, kClear, kPlain)                \
    SETTING(userInfo, pref_api_user_info, Text, std::nullopt, kClear, kPlain)                      \
    SETTING(devices, pref_api_user_devices, Text, std::nullopt, kClear, kPlain)                    \
    /* Interface settings. The interface mode is no yes or no: every value */                      \
    /* but 0 means the system proxy (InterfaceMode.h). */                                          \
    SETTING(language, pref_setting_language, Int, std::nullopt, kKeep, kPlain)                     \
    SETTING(interfaceMode, pref_setting_interface_mode, Int, 1, kKeep, kPlain)                     \
    SETTING(blockAds, pref_setting_block_ads, Flag, false, kKeep, kPlain)                          \
    /* Connects the remembered line when the client starts signed in. */                           \
    SETTING(connectAtStart, pref_setting_connect_at_start, Flag, false, kKeep, kPlain)             \
    SETTING(connectionMode, pref_api_user_connection_mode, Text, QStringLiteral("auto"), kKeep,    \
            kPlain)                                                                                \
    /* The chosen line and the cached lists: they survive sign-out, so the */                      \
    /* next sign-in shows them before the fresh answer arrives. */                                 \
    SETTING(selectedLineLid, pref_api_user_selected_line_lid, Text, std::nullopt, kKeep, kPlain)   \
    SETTING(selectedLineName, pref_api_user_selected_line_name, Text, std::nullopt, kKeep, kPlain) \
    SETTING(lines, pref_api_user_lines, Text, std::nullopt, kKeep, kPlain)                         \
    SETTING(notifications, pref_api_user_notifications, Text, std::nullopt, kKeep, kPlain)         \
    SETTING(plans, pref_api_user_plans, Text, std::nullopt, kKeep, kPlain)                         \
    SETTING(paymentMethods, pref_api_user_payment_methods, Text, std::nullopt, kKeep, kPlain)      \
    /* The machine and the service. */                                                             \
    SETTING(deviceId, pref_device_id, Text, std::nullopt, kKeep, kPlain)                           \
    SETTING(apiHostIndex, pref_api_host_index, Int, std::nullopt, kKeep, kPlain)                   \
    /* Set once the user has been told that their desktop follows no system */                     \
    /* proxy: the notice shows at the first proxy-mode connect there, and */                       \
    /* never again. */                                                                             \
    SETTING(manualProxyNoticeShown, pref_setting_manual_proxy_notice_shown, Flag, false, kKeep,    \
            kPlain)
// clang-format on

namespace kestro {

// Every key the client persists. Each constant carries the stored name
// itself, so a grep for a key finds both the writer and the reader.
namespace PrefKeys {
#define KESTRO_SETTING_KEY(name, key, ...) inline constexpr QLatin1String key { #key };
KESTRO_SETTINGS(KESTRO_SETTING_KEY)
#undef KESTRO_SETTING_KEY
} // namespace PrefKeys

namespace Settings {

inline constexpr bool kKeep = false;
inline constexpr bool kClear = true; // signing out removes it
inline constexpr bool kPlain = false;
inline constexpr bool kSecret = true; // credential storage, never the file

#define KESTRO_SETTING_DECLARATION(name, key, type, fallback, cleared, secret)                     \
    inline const type##Setting name { PrefKeys::key, fallback, cleared, secret };
KESTRO_SETTINGS(KESTRO_SETTING_DECLARATION)
#undef KESTRO_SETTING_DECLARATION

// Every declaration above, in table order.
const QList<SettingInfo>& all();
// The declaration of `key`, or nullptr for a key no setting has.
const SettingInfo* find(const QString& key);

} // namespace Settings

} // namespace kestro
