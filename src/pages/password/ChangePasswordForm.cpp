#include "pages/password/ChangePasswordForm.h"

#include "forms/RegisterChecks.h"
#include "l10n/S.h"
#include "pages/forms/FormCall.h"

namespace kestro {

ChangePasswordForm::ChangePasswordForm(QObject* parent)
    : RegisterForm(parent)
{
}

QCoro::Task<RegisterForm::Outcome> ChangePasswordForm::modifyPass(ScreenContext* context,
                                                                  const BuildConfig& config)
{
    if (const std::optional<QString> message = RegisterChecks::passwords(m_record)) {
        if (context)
            context->showMessage(*message);
        return settled(Outcome::Invalid);
    }
    // Only the passwords go: the token names the account.
    Register record;
    record.password = m_record.password;
    record.password2 = m_record.password2;
    return send(record, QPointer<ScreenContext>(context), config);
}

QCoro::Task<RegisterForm::Outcome>
ChangePasswordForm::send(Register record, QPointer<ScreenContext> context, BuildConfig config)
{
    const ServiceSend<ResultUser> call
        = [record](RestClient& client) { return client.modifyPassword(record); };
    const std::optional<ResultUser> answer = co_await callService(context, config, true, call);
    co_return reported(answer.has_value(), answer ? answer->code : std::nullopt, context.data(),
                       S::current().change_password_successfully());
}

} // namespace kestro
