#pragma once

#include "http/model/response/InviteCode.h"
#include "http/model/response/UserInfo.h"

#include <QString>
#include <QStringList>

namespace kestro {

// The account screen's computed texts, in the current interface language.
namespace AccountText {

enum class Expiry {
    SignedOut, // no e-mail shown
    Expired,
    Until, // a known end
    Unknown, // signed in, not expired, no end sent: nothing to say
};

Expiry expiryOf(const UserInfo& user);
// The line under the e-mail: "Please login", the expired message or
// "Expired at" and the end in local time; nothing for an end outside the
// years 1 to 9999.
QString expiryLine(const UserInfo& user);
// Unix seconds as local time, "yyyy-MM-dd HH:mm"; empty outside the years
// 1 to 9999.
QString localMoment(qint64 unixSeconds);
// Seconds as hours with exactly two decimals, rounded half up: 90 → "0.03";
// a negative count is 0.
QString hours(qint64 seconds);

// The referral dialog's three lines; empty when the answer lacks the figures.
QStringList referralLines(const InviteCode& referral);

} // namespace AccountText

} // namespace kestro
