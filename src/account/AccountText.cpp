#include "account/AccountText.h"

#include "l10n/S.h"

#include <QDateTime>

namespace kestro::AccountText {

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
    case Expiry::Until:
        return s.expired_at() + u' ' + localMoment(*user.expiredAt);
    case Expiry::Unknown:
        break;
    }
    return {};
}

QString localMoment(qint64 unixSeconds)
{
    return QDateTime::fromSecsSinceEpoch(unixSeconds)
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString hours(qint64 seconds)
{
    // In whole hundredths, so 90 s (0.025 h) cannot land on 0.02 through a
    // binary fraction.
    const qint64 hundredths = (qMax<qint64>(seconds, 0) * 100 + 1800) / 3600;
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
