#include "pages/password/ResetPassword.h"

#include "l10n/S.h"
#include "pages/password/ResetPasswordForm.h"

namespace kestro {

ResetPassword::ResetPassword(QWidget* parent)
    : ResetPassword(nullptr, BuildConfig::compiledIn(), {}, nullptr, parent)
{
}

ResetPassword::ResetPassword(ScreenContext* context, BuildConfig config, WebLink::Opener opener,
                             ResetPasswordForm* form, QWidget* parent)
    : FormScreen(
        QStringLiteral("reset_password"), [] { return S::current().reset_password(); }, context,
        std::move(config), std::move(opener), parent)
    , m_form(form ? form : new ResetPasswordForm)
{
    m_form->setParent(this);
    ResetPasswordForm* f = m_form;
    addField(
        QStringLiteral("email"), [] { return S::current().Email(); },
        [f](const QString& text) { f->setEmail(text); });
    addCodeField(
        QStringLiteral("email_code"), [] { return S::current().Email_auth_code(); },
        [f](const QString& text) { f->setEmailCode(text); }, f->countdown(),
        [this] { sendEmailAuthCode(); });
    addSecretField(
        QStringLiteral("password"), [] { return S::current().new_password(); },
        [f](const QString& text) { f->setPassword(text); }, *f, RegisterForm::Secret::Password);
    addSecretField(
        QStringLiteral("password2"), [] { return S::current().repeat_new_password(); },
        [f](const QString& text) { f->setPassword2(text); }, *f, RegisterForm::Secret::Repeat);
    addButton(
        QStringLiteral("confirm_reset"), [] { return S::current().confirm_reset(); },
        [this] { resetPass(); });
    addStatement();
    finishForm();
}

void ResetPassword::sendEmailAuthCode()
{
    run(m_form->sendEmailAuthCode(context(), config()), false);
}

void ResetPassword::resetPass()
{
    run(m_form->resetPass(context(), config()), true);
}

} // namespace kestro
