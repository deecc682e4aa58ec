#include "http/client/ConnectivityCheck.h"

#include "http/client/ReplyGuard.h"
#include "shared/DebugLog.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace kestro {

namespace {

// Asks the operating system for every request instead of using the
// application-wide proxy, which the client leaves at "none".
class SystemProxyFactory final : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        return systemProxyForQuery(query);
    }
};

qint64 nowMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count() / 1000;
}

} // namespace

ConnectivityCheck::ConnectivityCheck(QUrl endpoint, std::chrono::milliseconds timeout)
    : m_endpoint(std::move(endpoint))
    , m_timeout(timeout)
{
}

QCoro::Task<int> ConnectivityCheck::run() const
{
    const QUrl endpoint = m_endpoint;
    const auto timeout = m_timeout;
    if (!endpoint.isValid()) {
        debugLog(lcConnection(), QStringLiteral("connectivity check: no valid endpoint"));
        co_return -1;
    }

    // Both are released through the event loop: the coroutine resumes inside
    // the reply's finished signal, where deleting either would pull the
    // ground from under it.
    auto* manager = new QNetworkAccessManager;
    manager->setProxyFactory(new SystemProxyFactory);
    // A portal may send the check elsewhere; it carries nothing to keep at
    // home.
    const ReplyGuard::Limits caps { kMaxBytes, timeout, ReplyGuard::Redirects::AnyWeb };
    QNetworkRequest request(endpoint);
    ReplyGuard::prepare(request, caps);
    const qint64 sent = nowMilliseconds();
    QNetworkReply* reply = manager->get(request);
    // The guard's deadline belongs to the reply: an answer in time takes it
    // along, so nothing wakes the client once the check is over.
    const ReplyGuard* limits = ReplyGuard::watch(reply, caps);
    co_await reply;
    const qint64 answered = nowMilliseconds();

    int result = -1;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->error() == QNetworkReply::NoError && status.isValid()
        && (status.toInt() == 204 || status.toInt() == 200)) {
        result = static_cast<int>(qMax<qint64>(1, answered - sent));
    } else if (limits->breach() != ReplyGuard::Breach::None) {
        debugLog(lcConnection(),
                 QStringLiteral("connectivity check failed: ") + limits->breachText());
    } else {
        debugLog(lcConnection(),
                 QStringLiteral("connectivity check failed: status %1, error %2")
                     .arg(status.isValid() ? status.toInt() : -1)
                     .arg(static_cast<int>(reply->error())));
    }
    reply->deleteLater();
    manager->deleteLater();
    co_return result;
}

} // namespace kestro
