/*
 * Translates between the preferences and their JSON text, without touching the disk itself.
 * Reading sorts each entry into plain values, the secret token or a list of skipped keys, so one
 * bad entry does not cost the others; only text that is not a JSON object fails as a whole.
 * Writing is the reverse and uses the same integer form that reading decodes. A separate helper
 * picks a free name for setting an unreadable file aside.
 */
#include "prefs/PreferencesFile.h"

#include "prefs/PrefKeys.h"
#include "prefs/Settings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <limits>

namespace kestro {

namespace {

const QLatin1String kIntTag { "int" };

// The number 5 becomes {"int": "5"}. As a string of digits, a large value cannot be rounded by a
// reader that keeps JSON numbers as doubles.
QJsonValue encodeInt(qint64 value)
{
    QJsonObject tagged;
    tagged.insert(kIntTag, QString::number(value));
    return tagged;
}

std::optional<qint64> decodeInt(const QJsonValue& json)
{
    if (json.isObject()) {
        const QJsonObject tagged = json.toObject();
        const QJsonValue digits = tagged.value(kIntTag);
        // The tag must be the only member and its digits a string, so {"int": 5} is refused.
        if (tagged.size() != 1 || !digits.isString())
            return std::nullopt;
        bool ok = false;
        const qint64 value = digits.toString().toLongLong(&ok);
        return ok ? std::optional<qint64>(value) : std::nullopt;
    }
    // A bare number, as someone editing the file by hand would write it, is
    // taken when it is a whole number that fits.
    if (json.isDouble()) {
        // toInteger returns its argument when the number does not convert, so two different
        // fallbacks reveal that: 7 gives 7 twice, while 3.5 gives the lowest and the highest value
        // and is refused.
        const qint64 low = json.toInteger(std::numeric_limits<qint64>::min());
        const qint64 high = json.toInteger(std::numeric_limits<qint64>::max());
        if (low == high)
            return low;
    }
    return std::nullopt;
}

} // namespace

PreferencesFile::Reading PreferencesFile::read(const QByteArray& text)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) {
        return { .content = std::nullopt,
                 .error = QLatin1String("is not JSON (") + error.errorString()
                     + QLatin1String(" at offset ") + QString::number(error.offset)
                     + QLatin1Char(')') };
    }
    if (!document.isObject())
        return { .content = std::nullopt, .error = QStringLiteral("does not hold a JSON object") };

    Content content;
    const QJsonObject root = document.object();
    for (auto it = root.constBegin(); it != root.constEnd(); ++it) {
        const QString key = it.key();
        const QJsonValue json = it.value();
        // Null for a key that is not in the setting table; both flags below are then false.
        const SettingInfo* setting = Settings::find(key);
        // An undeclared key takes either type.
        const bool declaredInt = setting && storedAsInt(setting->kind);
        const bool declaredText = setting && !storedAsInt(setting->kind);
        // The stored type must match the declared one: text under an integer key, or a number
        // under a text key, is skipped rather than converted. A secret goes to `token` and stays
        // out of `values`.
        if (json.isString()) {
            if (declaredInt)
                content.skippedKeys.append(key);
            else if (setting && setting->secret)
                content.token = json.toString();
            else
                content.values.insert(key, json.toString());
        } else if (const std::optional<qint64> number = decodeInt(json)) {
            if (declaredText)
                content.skippedKeys.append(key);
            else
                content.values.insert(key, *number);
        } else {
            content.skippedKeys.append(key);
        }
    }
    return { .content = std::move(content), .error = {} };
}

QString PreferencesFile::asidePath(const QString& filePath, const QDateTime& now,
                                   const std::function<bool(const QString&)>& taken)
{
    const QString base = filePath + QLatin1String(".unreadable-")
        + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString candidate = base;
    // The first try has no number, the next ones end in -2, -3 and so on, which keeps apart files
    // set aside within the same second. The loop ends only once `taken` returns false.
    for (int n = 2; taken(candidate); ++n)
        candidate = base + QLatin1Char('-') + QString::number(n);
    return candidate;
}

QByteArray PreferencesFile::text(const QHash<QString, Value>& values,
                                 const std::optional<QString>& token)
{
    // QJsonObject keeps its keys sorted, so the changing order of the hash does not show in the
    // text.
    QJsonObject root;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (const auto* number = std::get_if<qint64>(&it.value()))
            root.insert(it.key(), encodeInt(*number));
        else
            root.insert(it.key(), std::get<QString>(it.value()));
    }
    // Inserted last, so the token replaces an entry of the same key from `values`.
    if (token)
        root.insert(PrefKeys::pref_api_user_token, *token);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

} // namespace kestro
