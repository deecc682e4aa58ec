#include "account/AccountText.h"

#include "l10n/S.h"

#include <QDateTime>

#include <algorithm>
#include <limits>

namespace kestro::AccountText {

namespace {

// The moments the pattern's four-digit year can write, a day inside either
// end so that no time zone carries them out.
constexpr qint64 kFirstShownSecond = -62135596800 + 86400; // 0001-01-02 UTC
constexpr qint64 kLastShownSecond = 253402300799 - 86400; // 9999-12-30 23:59:59 UTC

} // namespace

Expiry expiryOf(const UserInfo& user)
{
    if (!user.email)
        return Expiry::SignedOut;
    if (user.expired.value_or(false))
        return Expiry::Expired;
    return user.expiredAt ? Expiry::Until : Expiry::Unknown;
}

QString expiryLine(const UserInfo& user)
{
    const S& s = S::current();
    switch (expiryOf(user)) {
    case Expiry::SignedOut:
        return s.please_login();
    case Expiry::Expired:
        return s.Account_has_expired();
    case Expiry::Until: {
        const QString moment = localMoment(*user.expiredAt);
        if (moment.isEmpty())
            return {};
        return s.expired_at() + u' ' + moment;
    }
    case Expiry::Unknown:
        break;
    }
    return {};
}

QString localMoment(qint64 unixSeconds)
{
    // Qt 6.4 turns seconds into milliseconds unchecked: a service's 2^63
    // overflows there. Nothing is shown for a moment no calendar page holds.
    if (unixSeconds < kFirstShownSecond || unixSeconds > kLastShownSecond)
        return {};
    return QDateTime::fromSecsSinceEpoch(unixSeconds)
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString hours(qint64 seconds)
{
    // In whole hundredths, so 90 s (0.025 h) cannot land on 0.02 through a
    // binary fraction: (s * 100 + 1800) / 3600, reduced so that no number
    // the service sends overflows it.
    const qint64 bounded = std::clamp<qint64>(seconds, 0, std::numeric_limits<qint64>::max() - 18);
    const qint64 hundredths = (bounded + 18) / 36;
    return QStringLiteral("%1.%2").arg(hundredths / 100).arg(hundredths % 100, 2, 10, QChar(u'0'));
}

QStringList referralLines(const InviteCode& referral)
{
    if (!referral.invitedNumber || !referral.receivedTime)
        return {};
    const S& s = S::current();
    return {
        referral.msg.value_or(QString()),
        s.invited_number() + QStringLiteral(": ") + QString::number(*referral.invitedNumber),
        s.recevied_time() + QStringLiteral(": ") + hours(*referral.receivedTime) + u' ' + s.hours(),
    };
}

} // namespace kestro::AccountText
