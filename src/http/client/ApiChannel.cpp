#include "http/client/ApiChannel.h"

#include "http/client/ApiRequestError.h"
#include "http/client/ReplyGuard.h"
#include "shared/DebugLog.h"

#include <QCoroNetworkReply>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

namespace kestro {

namespace {

std::chrono::milliseconds& timeoutOverride()
{
    static std::chrono::milliseconds timeout { 0 };
    return timeout;
}

std::chrono::milliseconds& deadlineOverride()
{
    static std::chrono::milliseconds deadline { 0 };
    return deadline;
}

QString errorName(QNetworkReply::NetworkError error)
{
    const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return name ? QString::fromLatin1(name) : QString::number(int(error));
}

} // namespace

void ApiChannel::setTimeoutForTesting(std::chrono::milliseconds timeout)
{
    timeoutOverride() = timeout;
}

void ApiChannel::setDeadlineForTesting(std::chrono::milliseconds deadline)
{
    deadlineOverride() = deadline;
}

void ApiChannel::ManagerDeleter::operator()(QNetworkAccessManager* manager) const
{
    // The last copy of a client may go away while Qt is still inside the
    // reply's finished signal; deleting the manager then would delete the
    // reply under it.
    manager->deleteLater();
}

ApiChannel::ApiChannel(QString baseUrl, BaseInterceptor interceptor)
    : m_baseUrl(std::move(baseUrl))
    , m_interceptor(std::move(interceptor))
    , m_manager(new QNetworkAccessManager)
    , m_timeout(timeoutOverride().count() > 0 ? timeoutOverride() : kTimeout)
    , m_deadline(deadlineOverride().count() > 0 ? deadlineOverride() : kDeadline)
{
}

ApiChannel::~ApiChannel() = default;

QCoro::Task<QJsonObject> ApiChannel::exchange(ApiRequest plain)
{
    const std::shared_ptr<ApiChannel> self = shared_from_this();
    // A second round only when the service refused a token that a newer one
    // replaced while the request was out.
    for (bool retried = false;; retried = true) {
        ApiRequest request = co_await m_interceptor.onRequest(plain);
        std::optional<QByteArray> sentToken;
        for (const auto& [name, value] : request.headers) {
            if (name.compare(QByteArrayLiteral("Authorization"), Qt::CaseInsensitive) == 0)
                sentToken = value;
        }

        QUrl url(m_baseUrl + request.path);
        url.setQuery(QString::fromLatin1(QueryString::build(request.query)), QUrl::StrictMode);
        // Logged descriptions name the endpoint only: the query is long and the
        // headers carry the token.
        const QString endpoint = QString::fromLatin1(request.method) + u' '
            + url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);

        QNetworkRequest netRequest(url);
        for (const auto& [name, value] : request.headers)
            netRequest.setRawHeader(name, value);
        netRequest.setTransferTimeout(static_cast<int>(m_timeout.count()));
        // The token, the signed query and the body are for this host alone: a
        // redirect elsewhere would hand them to whoever it names.
        const ReplyGuard::Limits caps { kMaxAnswerBytes, m_deadline,
                                        ReplyGuard::Redirects::SameOrigin };
        ReplyGuard::prepare(netRequest, caps);

        QNetworkReply* reply = nullptr;
        if (request.jsonBody) {
            netRequest.setHeader(QNetworkRequest::ContentTypeHeader,
                                 QByteArrayLiteral("application/json"));
            // DELETE with a body has no dedicated call in Qt.
            reply = request.method == "POST"
                ? m_manager->post(netRequest, *request.jsonBody)
                : m_manager->sendCustomRequest(netRequest, request.method, *request.jsonBody);
        } else {
            reply = request.method == "GET"
                ? m_manager->get(netRequest)
                : m_manager->sendCustomRequest(netRequest, request.method);
        }
        const ReplyGuard* limits = ReplyGuard::watch(reply, caps);
        const QPointer<QNetworkReply> guard(reply);
        co_await reply;
        if (!guard)
            throw ApiRequestError(ApiRequestError::Kind::NoAnswer, endpoint + u": request dropped");
        // Resumed inside the reply's finished signal: only a deferred delete is safe.
        reply->deleteLater();

        const QNetworkReply::NetworkError error = reply->error();
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
        // A reply cut off by its limits (too large, too slow, sent elsewhere)
        // brought nothing usable from this host: like silence, it counts as no
        // answer, so the next client tries the next host. Otherwise only the
        // transfer timeout cancels a request, even after a status line came.
        const ReplyGuard::Breach breach = limits->breach();
        const bool timedOut = error == QNetworkReply::OperationCanceledError;
        const bool success = breach == ReplyGuard::Breach::None && error == QNetworkReply::NoError
            && status >= 200 && status < 300;

        if (!success) {
            ApiFailure failure;
            if (breach != ReplyGuard::Breach::None) {
                failure.description = endpoint + u": no answer (" + limits->breachText() + u')';
            } else if (timedOut || status == 0) {
                failure.description = endpoint + u": no answer ("
                    + (timedOut ? QStringLiteral("timed out after %1 ms").arg(m_timeout.count())
                                : errorName(error))
                    + u')';
            } else {
                failure.status = status;
                failure.description = endpoint + u": " + BaseInterceptor::invalidStatusText(status);
                failure.body = ApiResponse::decodeBody(
                    limits->body(), reply->header(QNetworkRequest::ContentTypeHeader));
            }
            if (!retried && co_await BaseInterceptor::refusedSupersededToken(failure, sentToken)) {
                debugLog(lcHttp(),
                         endpoint + QStringLiteral(": refused a replaced token; sending it again"));
                continue;
            }
            co_await m_interceptor.onError(failure);
            throw ApiRequestError(failure.hasAnswer() ? ApiRequestError::Kind::Status
                                                      : ApiRequestError::Kind::NoAnswer,
                                  failure.description, failure.status);
        }

        ApiResponse response;
        response.status = status;
        response.body = ApiResponse::decodeBody(limits->body(),
                                                reply->header(QNetworkRequest::ContentTypeHeader));
        m_interceptor.onResponse(response);

        const QString unusable = response.whyUnusable();
        if (!unusable.isEmpty()) {
            const QString description = endpoint + u": " + unusable;
            debugLog(lcHttp(), description);
            throw ApiRequestError(ApiRequestError::Kind::UnusableAnswer, description, status);
        }
        co_return response.body.toObject();
    }
}

} // namespace kestro
