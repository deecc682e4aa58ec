/*
 * Checks the reset form and sends it as a coroutine. resetPass() tests the record before a request
 * is made, then passes a copy to the static send(), which uses no member of the form.
 */
#include "pages/password/ResetPasswordForm.h"

#include "account/AccountFormService.h"
#include "forms/RegisterChecks.h"
#include "l10n/S.h"
#include "pages/forms/FormCall.h"

namespace kestro {

ResetPasswordForm::ResetPasswordForm(std::unique_ptr<CountdownTimer> timer, QObject* parent)
    : CodeRequestForm({ .showBusy = false, .anyRefusalStopsCountdown = false }, std::move(timer),
                      parent)
{
}

QCoro::Task<RegisterForm::Outcome> ResetPasswordForm::resetPass(AccountFormService& service,
                                                                ScreenContext* context)
{
    if (const std::optional<QString> message = RegisterChecks::addressCodeAndPasswords(m_record)) {
        if (context)
            context->showMessage(*message);
        return settled(Outcome::Invalid);
    }
    // Typing that goes on during the request changes m_record, not this copy, and clearing the
    // invite code leaves the form's own record alone.
    Register record = m_record;
    record.inviteCode.clear(); // this screen has no field for it
    return send(service, record, QPointer<ScreenContext>(context));
}

QCoro::Task<RegisterForm::Outcome> ResetPasswordForm::send(AccountFormService& service,
                                                           Register record,
                                                           QPointer<ScreenContext> context)
{
    // The record is captured by value but the service by reference, so the service must outlive
    // the request.
    const ServiceSend<ResultUser> call
        = [&service, record] { return service.resetPassword(record); };
    const std::optional<ResultUser> answer = co_await callService(context, true, call);
    // No answer is reported as false with no code; data() is null if the context was destroyed
    // during the wait.
    co_return reported(answer.has_value(), answer ? answer->code : std::nullopt, context.data(),
                       S::current().reset_password_successfully());
}

} // namespace kestro
