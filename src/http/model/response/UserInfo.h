#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace kestro {

class JsonWriter;

// The signed-in account: what sign-in stores and what the account screen shows.
// Cached as one object, not a list.
struct UserInfo
{
    std::optional<qint64> uid {};
    std::optional<QString> email {};
    std::optional<QString> token {};
    std::optional<qint64> expiredAt {};
    std::optional<QString> inviteCode {};
    std::optional<QString> inviteLink {};
    std::optional<bool> expired {};

    // Throws WireFormatError when a member has the wrong JSON type.
    static UserInfo fromJson(const QJsonObject& object);
    // Every key in wire order; absent members as null.
    void writeJson(JsonWriter& writer) const;
    QByteArray toJsonText() const;
    // The account cache: every key in wire order except `token`, which has a
    // setting of its own in the credential storage and never goes to the file.
    QByteArray toCacheText() const;

    friend bool operator==(const UserInfo&, const UserInfo&) = default;
};

} // namespace kestro
