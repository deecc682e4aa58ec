#pragma once

#include "pages/forms/FormScreen.h"

namespace kestro {

class ResetPasswordForm;

// The password reset screen under /reset_password, opened from the
// sign-in screen. Lays out and binds the form.
class ResetPassword : public FormScreen
{
    Q_OBJECT
public:
    explicit ResetPassword(AccountFormService& service, QWidget* parent = nullptr);
    // For a screen outside a shell (tests).
    ResetPassword(AccountFormService& service, ScreenContext* context, WebLink::Opener opener,
                  ResetPasswordForm* form = nullptr, QWidget* parent = nullptr);

    ResetPasswordForm& form() const { return *m_form; }

    void sendEmailAuthCode();
    // The "Confirm reset" button's action: back to sign-in once it is done.
    void resetPass();

private:
    ResetPasswordForm* m_form;
};

} // namespace kestro
