#pragma once

#include "pages/forms/FormScreen.h"

namespace kestro {

class SignUpForm;

// The sign-up screen under /sign_up, opened from the sign-in screen. Lays
// out and binds the form; SignUpForm checks, calls and signs in.
class SignUp : public FormScreen
{
    Q_OBJECT
public:
    explicit SignUp(AccountFormService& service, QWidget* parent = nullptr);
    // For a screen outside a shell (tests); `form` defaults to one on the
    // event loop's timer.
    SignUp(AccountFormService& service, ScreenContext* context, WebLink::Opener opener,
           SignUpForm* form = nullptr, QWidget* parent = nullptr);

    SignUpForm& form() const { return *m_form; }

    // The send button's action.
    void sendEmailAuthCode();
    // The "Sign up" button's action: closes the screen once signed in.
    void registerUser();

private:
    SignUpForm* m_form;
};

} // namespace kestro
