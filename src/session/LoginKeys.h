#pragma once

#include "http/model/ResultTypes.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace kestro {

// What a successful sign-in leaves in the preferences store. Taken from the
// service's answer only when every part is there, so that a short answer
// never leaves a half-signed-in state (a token without a uid, say) behind.
struct LoginKeys
{
    QString email;
    QString token;
    qint64 uid = 0;
    qint64 expiredAt = 0;

    // Nothing when the answer lacks the account or any of its four members,
    // or carries an empty token or a uid of 0 (which the rest of the client
    // reads as "not signed in").
    static std::optional<LoginKeys> fromAnswer(const ResultUser& answer);

    // Signs in with these keys (Session::signIn): the four keys one after
    // another, each persisted before the next, then Session::signedIn.
    static QCoro::Task<> persist(LoginKeys keys);
};

} // namespace kestro
