/*
 * Passes most calls straight to the part that owns the work. Only the token refresh has steps of
 * its own: it notes the session's period, asks the service about the stored login, then offers the
 * new token to the session. The session decides whether to store it.
 */
#include "session/Utils.h"

#include "http/api/user/RestClient.h"
#include "http/client/APIClient.h"
#include "http/client/ApiHosts.h"
#include "http/client/ConnectivityCheck.h"
#include "http/client/PayloadCipher.h"
#include "session/Session.h"
#include "shared/DebugLog.h"
#include "shared/ScreenContext.h"

#include <QPointer>

#include <memory>

namespace kestro {

QCoro::Task<QString> Utils::apiHost(const BuildConfig& config)
{
    return ApiHosts::current(config);
}

QCoro::Task<QString> Utils::nextApiHost(const BuildConfig& config)
{
    return ApiHosts::advance(config);
}

std::optional<QString> Utils::aesDecrpyt(const QString& base64, const QByteArray& key)
{
    return PayloadCipher::decrypt(base64, key);
}

QCoro::Task<bool> Utils::islogin()
{
    return Session::instance().checkSignedIn();
}

QCoro::Task<int> Utils::testConnection(const BuildConfig& config)
{
    const ConnectivityCheck check(QUrl(config.connectivityEndpoint));
    co_return co_await check.run();
}

QCoro::Task<> Utils::logout()
{
    return Session::instance().signOut();
}

QCoro::Task<> Utils::refreshTokenAtStartup(ScreenContext* context, const BuildConfig& config)
{
    // The screen may be destroyed while a request is out; the guarded pointer then turns null.
    const QPointer<ScreenContext> screen(context);
    // A coroutine does not keep a reference argument alive across a suspension, hence the copy.
    const BuildConfig settings = config;
    // The answer belongs to the session it was asked for, like every other
    // signed-in answer.
    Session& session = Session::instance();
    // Taken before the first co_await, so a sign-out during the request makes the token's period
    // outdated.
    const quint64 askedIn = session.period();
    try {
        RestClient client = co_await APIClient::create(screen, settings);
        const ResultUser answer = co_await client.isLogin();
        // A missing result counts like false: the stored token stays as it is.
        if (answer.result != std::optional<bool>(true) || !answer.entities
            || !answer.entities->token) {
            co_return;
        }
        co_await session.takeRefreshedToken(askedIn, *answer.entities->token);
    } catch (const std::exception& error) {
        // The response handling has told the user already; nothing else to do.
        debugLog(lcHttp(),
                 QLatin1String("start-up token refresh ended: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace kestro
