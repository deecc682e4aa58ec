#pragma once

#include "forms/CodeCountdown.h"
#include "pages/forms/RegisterForm.h"
#include "shared/BuildConfig.h"

#include <QCoroTask>
#include <QPointer>

#include <memory>

namespace kestro {

class AccountFormService;
class ScreenContext;

// A form that asks the service to mail a code to the typed address: sign-up
// and password reset. The two differ only in how a request shows and which
// answers stop the countdown, so each passes its own Policy.
class CodeRequestForm : public RegisterForm
{
    Q_OBJECT
public:
    // The service's code for an address it will not mail.
    static constexpr qint64 kEmailFormatCode = 10003;

    struct Policy
    {
        bool showBusy = true;
        // True: any refusal gives "Send" back at once. False: only
        // kEmailFormatCode does; after any other the wait runs to its end.
        bool anyRefusalStopsCountdown = true;
    };

    // A timer on the event loop when none is given.
    CodeRequestForm(Policy policy, std::unique_ptr<CountdownTimer> timer, QObject* parent);

    CodeCountdown& countdown() const { return *m_countdown; }

    // The send button's action: trims and checks the address, starts (or
    // re-arms) the countdown and sends the whole record. The form may be
    // destroyed while the call is out; the countdown then goes with it.
    QCoro::Task<Outcome> sendEmailAuthCode(AccountFormService& service, ScreenContext* context);
    void initTimer();

private:
    static QCoro::Task<Outcome> sendCode(AccountFormService& service, Register record,
                                         QPointer<CodeCountdown> countdown,
                                         QPointer<ScreenContext> context, Policy policy);

    Policy m_policy;
    CodeCountdown* m_countdown;
};

} // namespace kestro
