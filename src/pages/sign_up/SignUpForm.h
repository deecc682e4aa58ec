#pragma once

#include "pages/forms/CodeRequestForm.h"

namespace kestro {

// The sign-up form without its window. A code request shows the busy
// indicator, and any refusal gives "Send" back at once; a registration the
// service accepts signs the user in exactly as the sign-in form does.
class SignUpForm : public CodeRequestForm
{
    Q_OBJECT
public:
    explicit SignUpForm(std::unique_ptr<CountdownTimer> timer = {}, QObject* parent = nullptr);

    // The "Sign up" button's action; Done once the login keys are stored and
    // the sign-in event has fired. (`register` is a keyword in C++.)
    QCoro::Task<Outcome> registerUser(AccountFormService& service, ScreenContext* context);

private:
    static QCoro::Task<Outcome> send(AccountFormService& service, Register record,
                                     QPointer<ScreenContext> context);
};

} // namespace kestro
