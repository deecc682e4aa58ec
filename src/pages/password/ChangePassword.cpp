/*
 * Assembles the password change screen from FormScreen's parts and runs the form's coroutine when
 * the button is clicked. The shorter constructor delegates with a null context; the longer one
 * adds the password pair, then the button, and calls finishForm() last.
 */
#include "pages/password/ChangePassword.h"

#include "l10n/S.h"
#include "pages/password/ChangePasswordForm.h"

namespace kestro {

ChangePassword::ChangePassword(AccountFormService& service, QWidget* parent)
    : ChangePassword(service, nullptr, parent)
{
}

ChangePassword::ChangePassword(AccountFormService& service, ScreenContext* context, QWidget* parent)
    : FormScreen(
        QStringLiteral("change_password"), [] { return S::current().Change_password(); }, service,
        context, {}, parent)
    , m_form(new ChangePasswordForm(this))
{
    // The first field is labelled with the title's own words.
    addPasswordPair(
        *m_form, [] { return S::current().Change_password(); },
        [] { return S::current().Repeat_password(); });
    addButton(
        QStringLiteral("modify"), [] { return S::current().Modify(); }, [this] { modifyPass(); });
    finishForm();
}

void ChangePassword::modifyPass()
{
    // The form only makes the task; run() takes it over.
    run(m_form->modifyPass(service(), context()), true);
}

} // namespace kestro
