/*
 * Requests an email verification code and runs the countdown that goes with it. The address is
 * checked locally first; only then does the countdown start and sendCode() call the service. The
 * answer decides the outcome and whether the countdown is cut short.
 */
#include "pages/forms/CodeRequestForm.h"

#include "account/AccountFormService.h"
#include "forms/RegisterChecks.h"
#include "l10n/S.h"
#include "pages/forms/FormCall.h"

namespace kestro {

CodeRequestForm::CodeRequestForm(Policy policy, std::unique_ptr<CountdownTimer> timer,
                                 QObject* parent)
    : RegisterForm(parent)
    , m_policy(policy)
    , m_countdown(new CodeCountdown(std::move(timer), this))
{
}

void CodeRequestForm::initTimer()
{
    m_countdown->initTimer();
}

QCoro::Task<RegisterForm::Outcome> CodeRequestForm::sendEmailAuthCode(AccountFormService& service,
                                                                      ScreenContext* context)
{
    if (const std::optional<QString> message = RegisterChecks::address(m_record)) {
        if (context)
            context->showMessage(*message);
        // Returns before the countdown starts, so a bad address costs the user no wait.
        return settled(Outcome::Invalid);
    }
    initTimer();
    return sendCode(service, m_record, QPointer<CodeCountdown>(m_countdown),
                    QPointer<ScreenContext>(context), m_policy);
}

// Works on copies and guarded pointers instead of members, so the form may be gone when the answer
// arrives. The service is a plain reference and must outlive the call.
QCoro::Task<RegisterForm::Outcome> CodeRequestForm::sendCode(AccountFormService& service,
                                                             Register record,
                                                             QPointer<CodeCountdown> countdown,
                                                             QPointer<ScreenContext> context,
                                                             Policy policy)
{
    const ServiceSend<Result> call = [&service, record] { return service.sendVerify(record); };
    const std::optional<Result> answer = co_await callService(context, policy.showBusy, call);
    // A failed request leaves the wait to run to its end.
    if (!answer)
        co_return Outcome::Failed;
    if (answer->code == 200) {
        if (context)
            context->showMessage(S::current().sent_successfully());
        co_return Outcome::Done;
    }
    // With anyRefusalStopsCountdown false, only kEmailFormatCode stops the wait; another refusal
    // code lets it run on.
    if (countdown && (policy.anyRefusalStopsCountdown || answer->code == kEmailFormatCode))
        countdown->stop();
    co_return Outcome::Refused;
}

} // namespace kestro
