/*
 * Implements the renewal calls on the API client, holding just the screen context and build
 * configuration that each call starts from.
 */
#pragma once

#include "renewal/RenewalService.h"
#include "shared/BuildConfig.h"

#include <QPointer>

namespace kestro {

class ScreenContext;

// RenewalService over the real API: a fresh client per call.
class ApiRenewalService final : public RenewalService
{
public:
    explicit ApiRenewalService(ScreenContext* context,
                               BuildConfig config = BuildConfig::compiledIn());

    QCoro::Task<ResultPlan> plans() override;
    QCoro::Task<ResultPaymentMethod> paymentMethod() override;
    QCoro::Task<ResultOrder> order(RequestOrderBean body) override;

private:
    // Not owned: it reads as null once the context has been destroyed.
    QPointer<ScreenContext> m_context;
    BuildConfig m_config;
};

} // namespace kestro
