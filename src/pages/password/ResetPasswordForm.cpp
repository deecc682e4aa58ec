#include "pages/password/ResetPasswordForm.h"

#include "forms/RegisterChecks.h"
#include "l10n/S.h"
#include "pages/forms/FormCall.h"

namespace kestro {

ResetPasswordForm::ResetPasswordForm(std::unique_ptr<CountdownTimer> timer, QObject* parent)
    : CodeRequestForm({ .showBusy = false, .anyRefusalStopsCountdown = false }, std::move(timer),
                      parent)
{
}

QCoro::Task<RegisterForm::Outcome> ResetPasswordForm::resetPass(ScreenContext* context,
                                                                const BuildConfig& config)
{
    if (const std::optional<QString> message = RegisterChecks::addressCodeAndPasswords(m_record)) {
        if (context)
            context->showMessage(*message);
        return settled(Outcome::Invalid);
    }
    Register record = m_record;
    record.inviteCode.clear(); // this screen has no field for it
    return send(record, QPointer<ScreenContext>(context), config);
}

QCoro::Task<RegisterForm::Outcome>
ResetPasswordForm::send(Register record, QPointer<ScreenContext> context, BuildConfig config)
{
    const ServiceSend<ResultUser> call
        = [record](RestClient& client) { return client.resetPassword(record); };
    const std::optional<ResultUser> answer = co_await callService(context, config, true, call);
    co_return reported(answer.has_value(), answer ? answer->code : std::nullopt, context.data(),
                       S::current().reset_password_successfully());
}

} // namespace kestro
