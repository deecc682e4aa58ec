#pragma once

#include "http/model/ResultTypes.h"
#include "http/model/request/RequestOrderBean.h"

#include <QCoroTask>

namespace kestro {

// The service calls of the renewal page. Behind an interface so its logic
// runs in tests without a network. Each throws when no usable answer came
// (the API layer has told the user).
class RenewalService
{
public:
    virtual ~RenewalService() = default;
    virtual QCoro::Task<ResultPlan> plans() = 0;
    virtual QCoro::Task<ResultPaymentMethod> paymentMethod() = 0;
    virtual QCoro::Task<ResultOrder> order(RequestOrderBean body) = 0;
};

} // namespace kestro
