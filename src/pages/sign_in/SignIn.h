#pragma once

#include "shared/BuildConfig.h"
#include "shared/ScreenContext.h"
#include "widgets/WebLink.h"

#include <QPointer>
#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kestro {

class AccountFormService;
class SignInForm;

// The sign-in screen, pushed over the main window under /sign_in. Lays out
// and binds the form; SignInForm does the checking and the calling.
class SignIn : public QWidget
{
    Q_OBJECT
public:
    // Calls go through `service`, which outlives the screen. Reports through
    // the window's shell, opens links in the system browser.
    explicit SignIn(AccountFormService& service, QWidget* parent = nullptr);
    // For a screen outside a shell (tests): messages go to `context` and
    // links to `opener`.
    SignIn(AccountFormService& service, ScreenContext* context, WebLink::Opener opener,
           QWidget* parent = nullptr);

    SignInForm& form() const { return *m_form; }

    // The sign-in button's action.
    void login();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    // The visible name above a text field, its buddy.
    static QLabel* fieldLabel(const QString& name, QLineEdit* field, QWidget* parent);
    void retranslate();
    void updatePasswordEcho();
    void openSignUp();
    void openResetPassword();
    void openLink(const QString& address);
    void closeScreen();
    ScreenContext* context() const;

    SignInForm* m_form;
    AccountFormService& m_service;
    QPointer<ScreenContext> m_context;
    WebLink::Opener m_opener;
    bool m_shownBefore = false;

    QToolButton* m_back = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_emailLabel = nullptr;
    QLineEdit* m_email = nullptr;
    QLabel* m_passwordLabel = nullptr;
    QLineEdit* m_password = nullptr;
    QAction* m_reveal = nullptr;
    QPushButton* m_forgetPassword = nullptr;
    QPushButton* m_signIn = nullptr;
    QPushButton* m_signUp = nullptr;
    QLabel* m_statement = nullptr;
};

} // namespace kestro
