#pragma once

#include "http/model/request/Register.h"

#include <QObject>

#include <optional>

namespace kestro {

class ScreenContext;

// What the sign-up, password reset and password change forms share without
// their windows: the record every keystroke writes and the hidden flags of
// the two password fields.
class RegisterForm : public QObject
{
    Q_OBJECT
public:
    // How an operation ended, for the screen to decide whether to close.
    enum class Outcome {
        Invalid, // a check failed; its message is shown, nothing was sent
        Failed, // no usable answer; the API layer has told the user
        Refused, // the service answered with an error code
        Incomplete, // accepted, but the answer lacked part of the account
        SessionEnded, // the account signed out while the call was out; nothing said
        Done,
    };
    enum class Secret {
        Password,
        Repeat,
    };

    explicit RegisterForm(QObject* parent = nullptr);

    const Register& record() const { return m_record; }
    // Each change hands over the field's whole text.
    void setEmail(const QString& text) { m_record.email = text; }
    void setEmailCode(const QString& text) { m_record.emailCode = text; }
    void setPassword(const QString& text) { m_record.password = text; }
    void setPassword2(const QString& text) { m_record.password2 = text; }
    void setInviteCode(const QString& text) { m_record.inviteCode = text; }

    bool isHidden(Secret secret) const;
    void toggleHidden(Secret secret);

signals:
    void hiddenChanged(kestro::RegisterForm::Secret secret, bool hidden);

protected:
    // How a call whose success only needs saying ended: Done after showing
    // `success` on an answer of 200.
    static Outcome reported(bool answered, const std::optional<qint64>& code,
                            ScreenContext* context, const QString& success);

    Register m_record;

private:
    bool m_passwordHidden = true;
    bool m_repeatHidden = true;
};

} // namespace kestro
