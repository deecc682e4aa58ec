#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace kestro {

class JsonWriter;

// The account's referral code and what referring has earned so far.
struct InviteCode
{
    std::optional<QString> code {};
    std::optional<QString> link {};
    std::optional<QString> msg {};
    std::optional<qint64> expiredAt {};
    std::optional<qint64> invitedNumber {};
    std::optional<qint64> receivedTime {};

    // Throws WireFormatError when a member has the wrong JSON type.
    static InviteCode fromJson(const QJsonObject& object);
    // Every key in wire order; absent members as null.
    void writeJson(JsonWriter& writer) const;
    QByteArray toJsonText() const;

    friend bool operator==(const InviteCode&, const InviteCode&) = default;
};

} // namespace kestro
