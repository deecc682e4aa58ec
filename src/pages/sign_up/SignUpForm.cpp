/*
 * Checks the entered record locally, sends it, and turns an accepted answer into stored login
 * keys, with an Outcome telling how far it got. The check runs before any coroutine starts; send
 * then works on its own copy of the record, so edits made during the call do not reach the
 * request.
 */
#include "pages/sign_up/SignUpForm.h"

#include "account/AccountFormService.h"
#include "forms/RegisterChecks.h"
#include "l10n/S.h"
#include "pages/forms/FormCall.h"
#include "session/LoginKeys.h"

namespace kestro {

SignUpForm::SignUpForm(std::unique_ptr<CountdownTimer> timer, QObject* parent)
    : CodeRequestForm({ .showBusy = true, .anyRefusalStopsCountdown = true }, std::move(timer),
                      parent)
{
}

QCoro::Task<RegisterForm::Outcome> SignUpForm::registerUser(AccountFormService& service,
                                                            ScreenContext* context)
{
    if (const std::optional<QString> message = RegisterChecks::addressCodeAndPasswords(m_record)) {
        if (context)
            context->showMessage(*message);
        return settled(Outcome::Invalid);
    }
    return send(service, m_record, QPointer<ScreenContext>(context));
}

QCoro::Task<RegisterForm::Outcome> SignUpForm::send(AccountFormService& service, Register record,
                                                    QPointer<ScreenContext> context)
{
    // The service is captured by reference and must outlive the task.
    const ServiceSend<ResultUser> call
        = [&service, record] { return service.registerUser(record); };
    const std::optional<ResultUser> answer = co_await callService(context, true, call);
    if (!answer)
        co_return Outcome::Failed;
    if (answer->code != 200)
        co_return Outcome::Refused;

    const std::optional<LoginKeys> keys = LoginKeys::fromAnswer(*answer);
    if (!keys) {
        debugLog(lcUi(),
                 QStringLiteral("registration answer lacks part of the account; nothing stored"));
        // The guarded pointer turns null if the screen's context was destroyed while the call was
        // awaited.
        if (context)
            context->showMessage(S::current().network_error_check_network());
        co_return Outcome::Incomplete;
    }
    // Awaited before Done is returned, so a caller that sees Done can rely on the keys being
    // stored.
    co_await LoginKeys::persist(*keys);
    co_return Outcome::Done;
}

} // namespace kestro
