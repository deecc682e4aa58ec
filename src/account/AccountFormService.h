#pragma once

#include "http/model/Result.h"
#include "http/model/ResultTypes.h"
#include "http/model/request/Login.h"
#include "http/model/request/Register.h"

#include <QCoroTask>

namespace kestro {

// The service calls of the account forms: sign-in, sign-up with its e-mail
// code, password reset and change. Behind an interface, as the pages' calls
// are, so the forms run in tests without a network and a test can hold an
// answer back. Each throws when no usable answer came (the API layer has
// told the user).
class AccountFormService
{
public:
    virtual ~AccountFormService() = default;
    virtual QCoro::Task<ResultUser> login(Login body) = 0;
    virtual QCoro::Task<ResultUser> registerUser(Register body) = 0;
    virtual QCoro::Task<Result> sendVerify(Register body) = 0;
    virtual QCoro::Task<ResultUser> resetPassword(Register body) = 0;
    virtual QCoro::Task<ResultUser> modifyPassword(Register body) = 0;
};

} // namespace kestro
