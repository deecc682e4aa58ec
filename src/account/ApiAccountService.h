#pragma once

#include "account/AccountService.h"
#include "shared/BuildConfig.h"

#include <QPointer>

namespace kestro {

class ScreenContext;

// AccountService over the real API: a fresh client per call, as every screen uses.
class ApiAccountService final : public AccountService
{
public:
    explicit ApiAccountService(ScreenContext* context,
                               BuildConfig config = BuildConfig::compiledIn());

    QCoro::Task<ResultUser> userInfo() override;
    QCoro::Task<ResultNotice> notifications() override;
    QCoro::Task<ResultInviteCode> inviteCode() override;
    QCoro::Task<ResultDevices> devices() override;
    QCoro::Task<Result> delDevice(DelDevice body) override;

private:
    QPointer<ScreenContext> m_context;
    BuildConfig m_config;
};

} // namespace kestro
