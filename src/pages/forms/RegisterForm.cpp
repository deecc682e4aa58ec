#include "pages/forms/RegisterForm.h"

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

} // namespace kestro
