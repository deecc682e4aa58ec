/*
 * Lays out the address, code and password fields, the button and a statement over a
 * ResetPasswordForm, and ties the code request and the reset to that form's coroutines.
 */
#include "pages/password/ResetPassword.h"

#include "l10n/S.h"
#include "pages/password/ResetPasswordForm.h"

namespace kestro {

ResetPassword::ResetPassword(AccountFormService& service, QWidget* parent)
    : ResetPassword(service, nullptr, {}, nullptr, parent)
{
}

ResetPassword::ResetPassword(AccountFormService& service, ScreenContext* context,
                             WebLink::Opener opener, ResetPasswordForm* form, QWidget* parent)
    : FormScreen(
        QStringLiteral("reset_password"), [] { return S::current().reset_password(); }, service,
        context, std::move(opener), parent)
    , m_form(form ? form : new ResetPasswordForm)
{
    // The screen takes ownership of a form passed in just as of one it made, so a given form must
    // live on the heap.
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
    // False here and true in resetPass(): a code request leaves the user on the screen.
    run(m_form->sendEmailAuthCode(service(), context()), false);
}

void ResetPassword::resetPass()
{
    run(m_form->resetPass(service(), context()), true);
}

} // namespace kestro
