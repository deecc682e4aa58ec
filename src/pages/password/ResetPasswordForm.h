#pragma once

#include "pages/forms/CodeRequestForm.h"

namespace kestro {

// The password reset form without its window. A code request runs without
// the busy indicator, so the user can go on typing, and only an address the
// service will not mail gives "Send" back early.
class ResetPasswordForm : public CodeRequestForm
{
    Q_OBJECT
public:
    explicit ResetPasswordForm(std::unique_ptr<CountdownTimer> timer = {},
                               QObject* parent = nullptr);

    // The "Confirm reset" button's action. Done: the new password is set
    // and the user has been told; nobody is signed in or out.
    QCoro::Task<Outcome> resetPass(AccountFormService& service, ScreenContext* context);

private:
    static QCoro::Task<Outcome> send(AccountFormService& service, Register record,
                                     QPointer<ScreenContext> context);
};

} // namespace kestro
