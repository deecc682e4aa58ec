#pragma once

#include "pages/forms/RegisterForm.h"

#include <QCoroTask>
#include <QPointer>

namespace kestro {

class AccountFormService;
class ScreenContext;

// The password change form without its window: a new password, twice, for
// the account whose token every request carries. The stored token and
// account are left as they are.
class ChangePasswordForm : public RegisterForm
{
    Q_OBJECT
public:
    explicit ChangePasswordForm(QObject* parent = nullptr);

    // The "Modify" button's action.
    QCoro::Task<Outcome> modifyPass(AccountFormService& service, ScreenContext* context);

private:
    static QCoro::Task<Outcome> send(AccountFormService& service, Register record,
                                     QPointer<ScreenContext> context);
};

} // namespace kestro
