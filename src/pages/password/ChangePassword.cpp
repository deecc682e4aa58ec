#include "pages/password/ChangePassword.h"

#include "l10n/S.h"
#include "pages/password/ChangePasswordForm.h"

namespace kestro {

ChangePassword::ChangePassword(QWidget* parent)
    : ChangePassword(nullptr, BuildConfig::compiledIn(), parent)
{
}

ChangePassword::ChangePassword(ScreenContext* context, BuildConfig config, QWidget* parent)
    : FormScreen(
        QStringLiteral("change_password"), [] { return S::current().Change_password(); }, context,
        std::move(config), {}, parent)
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
    run(m_form->modifyPass(context(), config()), true);
}

} // namespace kestro
