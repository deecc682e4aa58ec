#pragma once

#include <QLatin1String>
#include <QList>
#include <QString>

#include <optional>
#include <type_traits>

namespace kestro {

// What a setting holds. The store keeps integers and texts only: a flag is
// kept as the integer 1 or 0, so files written before flags had a type of
// their own read the same.
enum class SettingKind {
    Int,
    Flag,
    Text,
};

// Whether the store keeps a setting of this kind as an integer.
constexpr bool storedAsInt(SettingKind kind)
{
    return kind != SettingKind::Text;
}

// One persisted setting, declared once (Settings.h): its key, its type, what a
// reader gets while it is absent, whether signing out removes it and whether
// it lives in the credential storage instead of the settings file.
template <typename T> struct StoredSetting
{
    static_assert(
        std::is_same_v<T, qint64> || std::is_same_v<T, bool> || std::is_same_v<T, QString>,
        "a setting holds an integer, a flag or a text");
    static constexpr SettingKind kind = std::is_same_v<T, qint64> ? SettingKind::Int
        : std::is_same_v<T, bool>                                 ? SettingKind::Flag
                                                                  : SettingKind::Text;

    QLatin1String key;
    // Empty: absence means something of its own (not signed in, no cache).
    std::optional<T> fallback;
    bool clearedAtSignOut = false;
    bool secret = false;
};

using IntSetting = StoredSetting<qint64>;
using FlagSetting = StoredSetting<bool>;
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
