/*
 * Turns a sign-in answer into a complete set of keys, or nothing, and passes a set on to the
 * session to be stored.
 */
#include "session/LoginKeys.h"

#include "session/Session.h"

namespace kestro {

std::optional<LoginKeys> LoginKeys::fromAnswer(const ResultUser& answer)
{
    if (!answer.entities)
        return std::nullopt;
    const UserInfo& user = *answer.entities;
    // Each member is tested for presence before its value is read.
    if (!user.email || !user.token || user.token->isEmpty() || !user.uid || *user.uid == 0
        || !user.expiredAt)
        return std::nullopt;
    return LoginKeys { *user.email, *user.token, *user.uid, *user.expiredAt };
}

QCoro::Task<> LoginKeys::persist(LoginKeys keys)
{
    return Session::instance().signIn(std::move(keys));
}

} // namespace kestro
