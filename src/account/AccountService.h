#pragma once

#include "http/model/Result.h"
#include "http/model/ResultTypes.h"
#include "http/model/request/DelDevice.h"

#include <QCoroTask>

namespace kestro {

// The service calls of the account and devices screens. Behind an interface
// so their logic runs in tests without a network.
class AccountService
{
public:
    virtual ~AccountService() = default;
    virtual QCoro::Task<ResultUser> userInfo() = 0;
    virtual QCoro::Task<ResultNotice> notifications() = 0;
    virtual QCoro::Task<ResultInviteCode> inviteCode() = 0;
    virtual QCoro::Task<ResultDevices> devices() = 0;
    virtual QCoro::Task<Result> delDevice(DelDevice body) = 0;
};

} // namespace kestro
