#pragma once

#include "account/AccountFormService.h"
#include "shared/BuildConfig.h"

#include <QPointer>

namespace kestro {

class ScreenContext;

// AccountFormService over the real API: a fresh client per call. The
// service's own messages (its error codes, no answer) go to `context`.
class ApiAccountFormService final : public AccountFormService
{
public:
    explicit ApiAccountFormService(ScreenContext* context,
                                   BuildConfig config = BuildConfig::compiledIn());

    QCoro::Task<ResultUser> login(Login body) override;
    QCoro::Task<ResultUser> registerUser(Register body) override;
    QCoro::Task<Result> sendVerify(Register body) override;
    QCoro::Task<ResultUser> resetPassword(Register body) override;
    QCoro::Task<ResultUser> modifyPassword(Register body) override;

private:
    QPointer<ScreenContext> m_context;
    BuildConfig m_config;
};

} // namespace kestro
