#include "renewal/IconFetch.h"

#include "http/client/ReplyGuard.h"
#include "shared/DebugLog.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace kestro::IconFetch {

bool isFetchable(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

QCoro::Task<QByteArray> fetch(QNetworkAccessManager* manager, QUrl url, qint64 maxBytes,
                              std::chrono::milliseconds timeout)
{
    if (!manager || !isFetchable(url)) {
        debugLog(lcUi(), QStringLiteral("icon not fetched: not a web address"));
        co_return QByteArray();
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    // Pictures of payment methods may well sit on a CDN: any web address
    // will do, but never a step down from https to http.
    const ReplyGuard::Limits caps { maxBytes, timeout, ReplyGuard::Redirects::AnyWeb };
    ReplyGuard::prepare(request, caps);
    QPointer<QNetworkReply> reply = manager->get(request);
    const QPointer<ReplyGuard> limits = ReplyGuard::watch(reply, caps);
    co_await reply.data();
    if (!reply)
        co_return QByteArray();

    QByteArray body;
    if (limits && limits->breach() != ReplyGuard::Breach::None) {
        debugLog(lcUi(), QStringLiteral("icon not used: ") + limits->breachText());
    } else if (reply->error() != QNetworkReply::NoError) {
        debugLog(lcUi(), QStringLiteral("icon not fetched: ") + reply->errorString());
    } else {
        body = limits ? limits->body() : QByteArray();
    }
    // Released through the event loop: the coroutine runs inside the
    // reply's finished signal.
    reply->deleteLater();
    co_return body;
}

} // namespace kestro::IconFetch
