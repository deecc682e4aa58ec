#include "pages/sign_up/SignUp.h"

#include "l10n/S.h"
#include "pages/sign_up/SignUpForm.h"

namespace kestro {

SignUp::SignUp(QWidget* parent)
    : SignUp(nullptr, BuildConfig::compiledIn(), {}, nullptr, parent)
{
}

SignUp::SignUp(ScreenContext* context, BuildConfig config, WebLink::Opener opener, SignUpForm* form,
               QWidget* parent)
    : FormScreen(
        QStringLiteral("sign_up"), [] { return S::current().Sign_up(); }, context,
        std::move(config), std::move(opener), parent)
    , m_form(form ? form : new SignUpForm)
{
    m_form->setParent(this);
    SignUpForm* f = m_form;
    addField(
        QStringLiteral("email"), [] { return S::current().Email(); },
        [f](const QString& text) { f->setEmail(text); });
    addCodeField(
        QStringLiteral("email_code"), [] { return S::current().Email_auth_code(); },
        [f](const QString& text) { f->setEmailCode(text); }, f->countdown(),
        [this] { sendEmailAuthCode(); });
    addSecretField(
        QStringLiteral("password"), [] { return S::current().Password(); },
        [f](const QString& text) { f->setPassword(text); }, *f, RegisterForm::Secret::Password);
    addSecretField(
        QStringLiteral("password2"), [] { return S::current().Repeat_password(); },
        [f](const QString& text) { f->setPassword2(text); }, *f, RegisterForm::Secret::Repeat);
    addField(
        QStringLiteral("invite_code"), [] { return S::current().Invite_code_optional(); },
        [f](const QString& text) { f->setInviteCode(text); });
    addButton(
        QStringLiteral("sign_up_button"), [] { return S::current().Sign_up(); },
        [this] { registerUser(); });
    addStatement();
    finishForm();
}

void SignUp::sendEmailAuthCode()
{
    run(m_form->sendEmailAuthCode(context(), config()), false);
}

void SignUp::registerUser()
{
    run(m_form->registerUser(context(), config()), true);
}

} // namespace kestro
