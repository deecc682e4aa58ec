/*
 * The constructor builds the screen from top to bottom, and each edit or button press ends up in
 * one form object. That object holds the entries and does the work; the screen passes the task it
 * returns to the base class's run.
 */
#include "pages/sign_up/SignUp.h"

#include "l10n/S.h"
#include "pages/sign_up/SignUpForm.h"

namespace kestro {

SignUp::SignUp(AccountFormService& service, QWidget* parent)
    : SignUp(service, nullptr, {}, nullptr, parent)
{
}

SignUp::SignUp(AccountFormService& service, ScreenContext* context, WebLink::Opener opener,
               SignUpForm* form, QWidget* parent)
    : FormScreen(
        QStringLiteral("sign_up"), [] { return S::current().Sign_up(); }, service, context,
        std::move(opener), parent)
    , m_form(form ? form : new SignUpForm)
{
    // Qt parenting makes the screen delete the form, a passed-in one included, so no other owner
    // may delete it after the screen has.
    m_form->setParent(this);
    SignUpForm* f = m_form;
    addAddressAndCode(*m_form, [this] { sendEmailAuthCode(); });
    addPasswordPair(
        *m_form, [] { return S::current().Password(); },
        [] { return S::current().Repeat_password(); });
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
    run(m_form->sendEmailAuthCode(service(), context()), false);
}

void SignUp::registerUser()
{
    run(m_form->registerUser(service(), context()), true);
}

} // namespace kestro
