/*
 * Holds the sign-in record and turns a submit into one of the outcomes the screen acts on. A
 * submit validates first, then hands a copy of the record to a static coroutine that makes the
 * call, sorts the reply and stores the login keys. Because that coroutine never touches the form,
 * it can finish after the form is gone.
 */
#include "pages/sign_in/SignInForm.h"

#include "account/AccountFormService.h"
#include "l10n/S.h"
#include "pages/forms/FormCall.h"
#include "session/LoginKeys.h"
#include "shared/BusyScope.h"
#include "shared/DebugLog.h"
#include "shared/ScreenContext.h"

#include <QRegularExpression>

namespace kestro {

SignInForm::SignInForm(QObject* parent)
    : QObject(parent)
{
}

void SignInForm::setEmail(const QString& text)
{
    m_login.email = text;
}

void SignInForm::setPassword(const QString& text)
{
    m_login.password = text;
}

void SignInForm::togglePasswordHidden()
{
    m_passwordHidden = !m_passwordHidden;
    emit passwordHiddenChanged(m_passwordHidden);
}

std::optional<QString> SignInForm::validate()
{
    // Spaces alone count as an empty e-mail. The password is not trimmed, since spaces may belong
    // to it. Trimming changes the record only, so the text field keeps what was typed.
    m_login.email = m_login.email.trimmed();
    if (m_login.email.isEmpty())
        return S::current().E10003();
    if (m_login.password.isEmpty())
        return S::current().E10002();
    return std::nullopt;
}

QCoro::Task<SignInForm::Outcome> SignInForm::submit(AccountFormService& service,
                                                    ScreenContext* context)
{
    if (const std::optional<QString> message = validate()) {
        if (context)
            context->showMessage(*message);
        return settled(Outcome::Invalid);
    }
    // The context becomes a QPointer here, before any waiting, so that it can be tested for null
    // after the call returns.
    return send(service, m_login, QPointer<ScreenContext>(context));
}

QCoro::Task<SignInForm::Outcome> SignInForm::send(AccountFormService& service, Login login,
                                                  QPointer<ScreenContext> context)
{
    // The lambda refers to the login parameter, which lives in this coroutine's frame and so
    // outlasts the awaited call.
    const ServiceSend<ResultUser> call = [&service, login] { return service.login(login); };
    const std::optional<ResultUser> reply = co_await callService(context, true, call);
    if (!reply)
        co_return Outcome::Failed;
    const ResultUser& answer = *reply;

    // Must come before the general check below, which would otherwise report this code as Refused.
    if (answer.code == kDeviceLimitCode) {
        // Follows the service code's own message, which the API layer showed.
        if (context)
            context->showMessage(S::current().device_limit_tips());
        co_return Outcome::DeviceLimit;
    }
    if (answer.code != 200)
        co_return Outcome::Refused;

    // Checked as a whole before storing, so an incomplete answer leaves no partial account behind.
    const std::optional<LoginKeys> keys = LoginKeys::fromAnswer(answer);
    if (!keys) {
        debugLog(lcUi(),
                 QStringLiteral("sign-in answer lacks part of the account; nothing stored"));
        if (context)
            context->showMessage(S::current().network_error_check_network());
        co_return Outcome::Incomplete;
    }
    // Awaited, so the screen hears of success only after persist() has finished.
    co_await LoginKeys::persist(*keys);
    co_return Outcome::SignedIn;
}

QString SignInForm::statementHtml()
{
    // Every desktop build shows the statement written for the iOS app.
    QString html = S::current().sign_in_Statement_ios();
    // Matches an opening div tag with or without attributes, in either case. Attributes must
    // follow whitespace, so a longer tag name that merely starts with div is left alone. The
    // pattern is static and thus built once.
    static const QRegularExpression divOpen(QStringLiteral("<div(\\s[^>]*)?>"),
                                            QRegularExpression::CaseInsensitiveOption);
    // The whole tag is replaced, so any attributes it had are dropped in favour of this style.
    html.replace(divOpen,
                 QStringLiteral("<div style=\"color:#808080; padding:0px 0px 0px 0px;"
                                " font-size:10px\">"));
    return html;
}

} // namespace kestro
