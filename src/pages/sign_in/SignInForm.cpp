#include "pages/sign_in/SignInForm.h"

#include "http/client/APIClient.h"
#include "http/client/ApiRequestError.h"
#include "l10n/S.h"
#include "session/LoginKeys.h"
#include "shared/BusyScope.h"
#include "shared/DebugLog.h"
#include "shared/ScreenContext.h"

#include <QRegularExpression>

#include <exception>

namespace kestro {

namespace {

QCoro::Task<SignInForm::Outcome> settled(SignInForm::Outcome outcome)
{
    co_return outcome;
}

} // namespace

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
    m_login.email = m_login.email.trimmed();
    if (m_login.email.isEmpty())
        return S::current().E10003();
    if (m_login.password.isEmpty())
        return S::current().E10002();
    return std::nullopt;
}

QCoro::Task<SignInForm::Outcome> SignInForm::submit(ScreenContext* context,
                                                    const BuildConfig& config)
{
    if (const std::optional<QString> message = validate()) {
        if (context)
            context->showMessage(*message);
        return settled(Outcome::Invalid);
    }
    return send(m_login, QPointer<ScreenContext>(context), config);
}

QCoro::Task<SignInForm::Outcome> SignInForm::send(Login login, QPointer<ScreenContext> context,
                                                  BuildConfig config)
{
    BusyScope busy(context);
    ResultUser answer;
    try {
        RestClient client = co_await APIClient::create(context.data(), config);
        answer = co_await client.login(login);
    } catch (const ApiRequestError&) {
        // Told to the user by the API layer.
        co_return Outcome::Failed;
    } catch (const std::exception& error) {
        debugLog(lcUi(),
                 QStringLiteral("sign-in ended unexpectedly: ") + QString::fromUtf8(error.what()));
        co_return Outcome::Failed;
    }
    busy.release();

    if (answer.code == kDeviceLimitCode) {
        // Follows the service code's own message, which the API layer showed.
        if (context)
            context->showMessage(S::current().device_limit_tips());
        co_return Outcome::DeviceLimit;
    }
    if (answer.code != 200)
        co_return Outcome::Refused;

    const std::optional<LoginKeys> keys = LoginKeys::fromAnswer(answer);
    if (!keys) {
        debugLog(lcUi(),
                 QStringLiteral("sign-in answer lacks part of the account; nothing stored"));
        if (context)
            context->showMessage(S::current().network_error_check_network());
        co_return Outcome::Incomplete;
    }
    co_await LoginKeys::persist(*keys);
    co_return Outcome::SignedIn;
}

QString SignInForm::statementHtml()
{
    // Every desktop build shows the statement written for the iOS app.
    QString html = S::current().sign_in_Statement_ios();
    static const QRegularExpression divOpen(QStringLiteral("<div(\\s[^>]*)?>"),
                                            QRegularExpression::CaseInsensitiveOption);
    html.replace(divOpen,
                 QStringLiteral("<div style=\"color:#808080; padding:0px 0px 0px 0px;"
                                " font-size:10px\">"));
    return html;
}

} // namespace kestro
