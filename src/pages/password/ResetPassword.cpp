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
    addAddressAndCode(*m_form, [this] { sendEmailAuthCode(); });
    addPasswordPair(
        *m_form, [] { return S::current().new_password(); },
        [] { return S::current().repeat_new_password(); });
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
