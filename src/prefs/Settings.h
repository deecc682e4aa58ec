#pragma once

#include "prefs/StoredSetting.h"

#include <QList>

// Every setting the client persists, each declared exactly once. The store's
// type table, the sign-out list and the defaults all come from here; a new
// setting is one line below plus its key in PrefKeys.h.
namespace kestro::Settings {

using namespace PrefKeys;

inline constexpr bool kKeep = false;
inline constexpr bool kClear = true; // signing out removes it
inline constexpr bool kPlain = false;
inline constexpr bool kSecret = true; // credential storage, never the file

// Interface settings.
inline const IntSetting language { pref_setting_language, std::nullopt, kKeep, kPlain };
inline const IntSetting interfaceMode { pref_setting_interface_mode, 1, kKeep, kPlain };
inline const IntSetting blockAds { pref_setting_block_ads, 0, kKeep, kPlain };
inline const TextSetting connectionMode { pref_api_user_connection_mode, QStringLiteral("auto"),
                                          kKeep, kPlain };
// 1 once the user has been told that their desktop follows no system proxy;
// the notice is shown on the first proxy-mode connect there and never again.
inline const IntSetting manualProxyNoticeShown { pref_setting_manual_proxy_notice_shown, 0, kKeep,
                                                 kPlain };

// The chosen line and the cached lists: they survive sign-out, so the next
// sign-in shows them before the fresh answer arrives.
inline const TextSetting selectedLineLid { pref_api_user_selected_line_lid, std::nullopt, kKeep,
                                           kPlain };
inline const TextSetting selectedLineName { pref_api_user_selected_line_name, std::nullopt, kKeep,
                                            kPlain };
inline const TextSetting lines { pref_api_user_lines, std::nullopt, kKeep, kPlain };
inline const TextSetting notifications { pref_api_user_notifications, std::nullopt, kKeep, kPlain };
inline const TextSetting plans { pref_api_user_plans, std::nullopt, kKeep, kPlain };
inline const TextSetting paymentMethods { pref_api_user_payment_methods, std::nullopt, kKeep,
                                          kPlain };

// The machine and the service.
inline const TextSetting deviceId { pref_device_id, std::nullopt, kKeep, kPlain };
inline const IntSetting apiHostIndex { pref_api_host_index, std::nullopt, kKeep, kPlain };

// The signed-in user.
inline const TextSetting token { pref_api_user_token, std::nullopt, kClear, kSecret };
inline const TextSetting email { pref_api_user_email, std::nullopt, kClear, kPlain };
inline const IntSetting uid { pref_api_user_uid, std::nullopt, kClear, kPlain };
inline const IntSetting expiredAt { pref_api_user_expired_at, std::nullopt, kClear, kPlain };
inline const TextSetting userInfo { pref_api_user_info, std::nullopt, kClear, kPlain };
inline const TextSetting devices { pref_api_user_devices, std::nullopt, kClear, kPlain };

// All of the above, in the order signing out removes the cleared ones.
const QList<SettingInfo>& all();
// The declaration of `key`, or nullptr for a key no setting has.
const SettingInfo* find(const QString& key);

} // namespace kestro::Settings
