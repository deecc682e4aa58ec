#pragma once

#include <QLatin1String>

// Every key the client persists. Constants carry the stored name itself so a
// grep for a key finds both the writer and the reader.
namespace kestro::PrefKeys {

inline constexpr QLatin1String pref_setting_language { "pref_setting_language" };
inline constexpr QLatin1String pref_setting_interface_mode { "pref_setting_interface_mode" };
inline constexpr QLatin1String pref_setting_block_ads { "pref_setting_block_ads" };
inline constexpr QLatin1String pref_setting_manual_proxy_notice_shown {
    "pref_setting_manual_proxy_notice_shown"
};
inline constexpr QLatin1String pref_api_user_connection_mode { "pref_api_user_connection_mode" };
inline constexpr QLatin1String pref_api_user_selected_line_lid {
    "pref_api_user_selected_line_lid"
};
inline constexpr QLatin1String pref_api_user_selected_line_name {
    "pref_api_user_selected_line_name"
};
inline constexpr QLatin1String pref_api_user_lines { "pref_api_user_lines" };
inline constexpr QLatin1String pref_device_id { "pref_device_id" };
inline constexpr QLatin1String pref_api_host_index { "pref_api_host_index" };
inline constexpr QLatin1String pref_api_user_token { "pref_api_user_token" };
inline constexpr QLatin1String pref_api_user_email { "pref_api_user_email" };
inline constexpr QLatin1String pref_api_user_uid { "pref_api_user_uid" };
inline constexpr QLatin1String pref_api_user_expired_at { "pref_api_user_expired_at" };
inline constexpr QLatin1String pref_api_user_info { "pref_api_user_info" };
inline constexpr QLatin1String pref_api_user_devices { "pref_api_user_devices" };
inline constexpr QLatin1String pref_api_user_notifications { "pref_api_user_notifications" };
inline constexpr QLatin1String pref_api_user_plans { "pref_api_user_plans" };
inline constexpr QLatin1String pref_api_user_payment_methods { "pref_api_user_payment_methods" };

} // namespace kestro::PrefKeys
