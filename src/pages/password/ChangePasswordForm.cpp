#include "pages/password/ChangePasswordForm.h"

#include "account/AccountFormService.h"
#include "forms/RegisterChecks.h"
#include "l10n/S.h"
#include "pages/forms/FormCall.h"
#include "session/Session.h"

namespace kestro {

ChangePasswordForm::ChangePasswordForm(QObject* parent)
    : RegisterForm(parent)
{
}

QCoro::Task<RegisterForm::Outcome> ChangePasswordForm::modifyPass(AccountFormService& service,
                                                                  ScreenContext* context)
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
    return send(service, record, QPointer<ScreenContext>(context));
}

QCoro::Task<RegisterForm::Outcome> ChangePasswordForm::send(AccountFormService& service,
                                                            Register record,
                                                            QPointer<ScreenContext> context)
{
    // The change belongs to the account signed in when it was asked: once
    // that one has signed out, its answer tells the next user nothing.
    const quint64 period = Session::instance().period();
    const ServiceSend<ResultUser> call
        = [&service, record] { return service.modifyPassword(record); };
    const std::optional<ResultUser> answer = co_await callService(context, true, call);
    if (Session::instance().period() != period)
        co_return Outcome::SessionEnded;
    co_return reported(answer.has_value(), answer ? answer->code : std::nullopt, context.data(),
                       S::current().change_password_successfully());
}

} // namespace kestro
