#pragma once

#include "http/model/request/Login.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <optional>

namespace kestro {

class AccountFormService;
class ScreenContext;

// The sign-in form without its window: the record the fields write, the
// password's hidden flag, the checks made before sending and the login call.
class SignInForm : public QObject
{
    Q_OBJECT
public:
    // How a submit ended, for the screen to decide whether to close.
    enum class Outcome {
        Invalid, // a check failed; its message is shown, nothing was sent
        Failed, // no usable answer; the API layer has told the user
        Refused, // the service answered with an error code
        DeviceLimit, // refused because the account has too many devices
        Incomplete, // accepted, but the answer lacked part of the account
        SignedIn, // the login keys are stored and the event fired
    };

    static constexpr qint64 kDeviceLimitCode = 10018;

    explicit SignInForm(QObject* parent = nullptr);

    const Login& record() const { return m_login; }
    // Each keystroke hands over the field's whole text.
    void setEmail(const QString& text);
    void setPassword(const QString& text);

    bool isPasswordHidden() const { return m_passwordHidden; }
    void togglePasswordHidden();

    // Trims the record's e-mail, then gives the message of the first rule the
    // record breaks. The address is only checked for presence: whether it is
    // a real address is for the service to judge.
    std::optional<QString> validate();

    // Validates and, when the record passes, sends it through `service`,
    // which outlives the call. Messages and the busy indicator go to
    // `context`, which may close meanwhile; the form itself may be destroyed
    // while the call is out. Never throws.
    QCoro::Task<Outcome> submit(AccountFormService& service, ScreenContext* context);

    // The consent statement under the buttons, styled for the screen.
    static QString statementHtml();

signals:
    void passwordHiddenChanged(bool hidden);

private:
    static QCoro::Task<Outcome> send(AccountFormService& service, Login login,
                                     QPointer<ScreenContext> context);

    Login m_login;
    bool m_passwordHidden = true;
};

} // namespace kestro
