/*
 * Keeps a separate hidden flag for each of the two password fields and turns the end of a simple
 * call into an Outcome.
 */
#include "pages/forms/RegisterForm.h"

#include "shared/ScreenContext.h"

namespace kestro {

RegisterForm::RegisterForm(QObject* parent)
    : QObject(parent)
{
}

bool RegisterForm::isHidden(Secret secret) const
{
    return secret == Secret::Password ? m_passwordHidden : m_repeatHidden;
}

void RegisterForm::toggleHidden(Secret secret)
{
    bool& hidden = secret == Secret::Password ? m_passwordHidden : m_repeatHidden;
    hidden = !hidden;
    emit hiddenChanged(secret, hidden);
}

RegisterForm::Outcome RegisterForm::reported(bool answered, const std::optional<qint64>& code,
                                             ScreenContext* context, const QString& success)
{
    if (!answered)
        return Outcome::Failed;
    // An empty optional never equals 200, so an answer without a code counts as refused.
    if (code != 200)
        return Outcome::Refused;
    if (context)
        context->showMessage(success);
    return Outcome::Done;
}

} // namespace kestro
