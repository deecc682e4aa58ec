/*
 * Serves plans, payment methods and orders from fields, with a separate code and failure switch
 * for each, so that one step of a renewal can fail while the others succeed. The calls share one
 * gate and note themselves before waiting at it; the answer fields are read once it lets them
 * through.
 */
#pragma once

#include "AnswerGate.h"
#include "renewal/RenewalService.h"

#include <functional>
#include <stdexcept>

namespace kestro::test {

// Answers the renewal calls with what the test set when they answer (at
// once unless the gate is held); records calls.
class FakeRenewalService final : public RenewalService
{
public:
    QCoro::Task<ResultPlan> plans() override
    {
        ++planCalls;
        // Runs before the gate, so it is not delayed by a hold. Changes it makes to planList,
        // planCode or failPlans show up in this same answer.
        if (beforePlansAnswer)
            beforePlansAnswer();
        co_await gate.pass();
        co_return answer(planList, planCode, failPlans);
    }
    QCoro::Task<ResultPaymentMethod> paymentMethod() override
    {
        ++methodCalls;
        co_await gate.pass();
        co_return answer(methods, methodCode, failMethods);
    }
    QCoro::Task<ResultOrder> order(RequestOrderBean body) override
    {
        orders.append(body);
        co_await gate.pass();
        co_return answer(orderAnswer, orderCode, failOrder);
    }

    AnswerGate gate;
    QList<Plan> planList;
    QList<PaymentMethod> methods;
    Order orderAnswer;
    qint64 planCode = 200;
    qint64 methodCode = 200;
    qint64 orderCode = 200;
    bool failPlans = false;
    bool failMethods = false;
    bool failOrder = false;
    // Runs inside the plans call, before it answers.
    std::function<void()> beforePlansAnswer;

    int planCalls = 0;
    int methodCalls = 0;
    QList<RequestOrderBean> orders;

private:
    // `fail` takes precedence over `code`. With code 500 and a filled payload, the result has the
    // code but `entities` is not assigned.
    template <typename Payload>
    static ResultOf<Payload> answer(const Payload& payload, qint64 code, bool fail)
    {
        if (fail)
            throw std::runtime_error("no answer");
        ResultOf<Payload> result;
        result.code = code;
        if (code == 200)
            result.entities = payload;
        return result;
    }
};

} // namespace kestro::test
