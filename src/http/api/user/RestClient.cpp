/*
 * Maps typed operations onto HTTP requests to the user API. An operation picks the verb, path and
 * optional JSON body and hands them to call(), which sends them through the shared ApiChannel and
 * parses the returned object into the operation's record type. Failures reach the caller as
 * exceptions when it awaits the task.
 */
#include "http/api/user/RestClient.h"

#include "http/client/ApiChannel.h"
#include "http/client/ApiRequestError.h"
#include "http/model/WireFormatError.h"
#include "shared/DebugLog.h"

namespace kestro {

namespace {

QString userPath(const char* tail)
{
    // The channel appends this path to the base URL by plain concatenation, so the leading slash
    // belongs here and the tail has none.
    return QLatin1String("/api/v1/user/") + QLatin1String(tail);
}

} // namespace

RestClient::RestClient(std::shared_ptr<ApiChannel> channel)
    : m_channel(std::move(channel))
{
}

QString RestClient::baseUrl() const
{
    return m_channel ? m_channel->baseUrl() : QString();
}

// Static, with its arguments taken by value: the coroutine frame owns what it uses, so the
// RestClient may be destroyed while the request is out. A reference or `this` could dangle after
// the first suspension.
template <typename Record>
QCoro::Task<Record> RestClient::call(std::shared_ptr<ApiChannel> channel, QByteArray method,
                                     QString path, std::optional<QByteArray> body)
{
    if (!channel)
        throw ApiRequestError(ApiRequestError::Kind::NoAnswer, QStringLiteral("client not built"));
    ApiRequest request;
    request.method = std::move(method);
    request.path = std::move(path);
    request.jsonBody = std::move(body);
    // Built before the request is moved away below, for example "POST /api/v1/user/login"; the
    // error text needs it afterwards.
    const QString endpoint = QString::fromLatin1(request.method) + u' ' + request.path;
    const QJsonObject answer = co_await channel->exchange(std::move(request));
    // Only the parsing is guarded: errors thrown by exchange() pass through unchanged.
    try {
        co_return Record::fromJson(answer);
    } catch (const WireFormatError& error) {
        const QString description = endpoint + u": " + QString::fromStdString(error.what());
        debugLog(lcHttp(), description);
        // exchange() returns for any 2xx status without saying which, so an unreadable 201 is
        // reported as 200 too.
        throw ApiRequestError(ApiRequestError::Kind::UnusableAnswer, description, 200);
    }
}

QCoro::Task<ResultUser> RestClient::login(const Login& body)
{
    // Not a coroutine itself: the body becomes text before the task is returned, so the caller's
    // record need not outlive the wait.
    return call<ResultUser>(m_channel, "POST", userPath("login"), body.toJsonText());
}

QCoro::Task<ResultUser> RestClient::registerUser(const Register& body)
{
    return call<ResultUser>(m_channel, "POST", userPath("register"), body.toJsonText());
}

QCoro::Task<Result> RestClient::sendVerify(const Register& body)
{
    return call<Result>(m_channel, "POST", userPath("send_verify"), body.toJsonText());
}

QCoro::Task<ResultUser> RestClient::resetPassword(const Register& body)
{
    return call<ResultUser>(m_channel, "POST", userPath("password/reset"), body.toJsonText());
}

QCoro::Task<ResultUser> RestClient::modifyPassword(const Register& body)
{
    return call<ResultUser>(m_channel, "POST", userPath("password/modify"), body.toJsonText());
}

QCoro::Task<ResultUser> RestClient::isLogin()
{
    return call<ResultUser>(m_channel, "GET", userPath("islogin"), std::nullopt);
}

QCoro::Task<ResultUser> RestClient::userInfo()
{
    return call<ResultUser>(m_channel, "GET", userPath("info"), std::nullopt);
}

QCoro::Task<ResultLines> RestClient::lines()
{
    return call<ResultLines>(m_channel, "GET", userPath("lines"), std::nullopt);
}

QCoro::Task<ResultLine> RestClient::lineConnect(const LineConnect& body)
{
    return call<ResultLine>(m_channel, "POST", userPath("line/connect"), body.toJsonText());
}

QCoro::Task<ResultDevices> RestClient::devices()
{
    return call<ResultDevices>(m_channel, "GET", userPath("devices"), std::nullopt);
}

QCoro::Task<Result> RestClient::delDevice(const DelDevice& body)
{
    // Shares its path with devices(); only the verb tells the two apart.
    return call<Result>(m_channel, "DELETE", userPath("devices"), body.toJsonText());
}

QCoro::Task<ResultInviteCode> RestClient::inviteCode()
{
    return call<ResultInviteCode>(m_channel, "GET", userPath("invite/code"), std::nullopt);
}

QCoro::Task<ResultNotice> RestClient::notifications()
{
    return call<ResultNotice>(m_channel, "GET", userPath("notice"), std::nullopt);
}

QCoro::Task<ResultPlan> RestClient::plans()
{
    return call<ResultPlan>(m_channel, "GET", userPath("plan"), std::nullopt);
}

QCoro::Task<ResultPaymentMethod> RestClient::paymentMethod()
{
    return call<ResultPaymentMethod>(m_channel, "GET", userPath("payment/methods"), std::nullopt);
}

QCoro::Task<ResultOrder> RestClient::order(const RequestOrderBean& body)
{
    // exchange() may send this a second time, but only after a refusal it traces to a replaced
    // token.
    return call<ResultOrder>(m_channel, "POST", userPath("order"), body.toJsonText());
}

} // namespace kestro
