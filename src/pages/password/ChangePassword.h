#pragma once

#include "pages/forms/FormScreen.h"

namespace kestro {

class ChangePasswordForm;

// The password change screen under /change_password, opened from the
// account page's menu. Lays out and binds the form.
class ChangePassword : public FormScreen
{
    Q_OBJECT
public:
    explicit ChangePassword(AccountFormService& service, QWidget* parent = nullptr);
    // For a screen outside a shell (tests).
    ChangePassword(AccountFormService& service, ScreenContext* context, QWidget* parent = nullptr);

    ChangePasswordForm& form() const { return *m_form; }

    // The "Modify" button's action: back to the account page once done.
    void modifyPass();

private:
    ChangePasswordForm* m_form;
};

} // namespace kestro
