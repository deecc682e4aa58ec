#pragma once

#include "pages/forms/RegisterForm.h"
#include "shared/BuildConfig.h"

#include <QCoroTask>
#include <QPointer>

namespace kestro {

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
    QCoro::Task<Outcome> modifyPass(ScreenContext* context,
                                    const BuildConfig& config = BuildConfig::compiledIn());

private:
    static QCoro::Task<Outcome> send(Register record, QPointer<ScreenContext> context,
                                     BuildConfig config);
};

} // namespace kestro
