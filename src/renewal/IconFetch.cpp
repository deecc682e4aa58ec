#include "renewal/IconFetch.h"

#include "util/DebugLog.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <memory>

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
    // The default redirect policy never leaves https for http, nor the web.
    QPointer<QNetworkReply> reply = manager->get(request);
    auto tooLarge = std::make_shared<bool>(false);
    const auto checkSize = [reply, tooLarge, maxBytes] {
        if (!reply)
            return;
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        if ((announced.isValid() && announced.toLongLong() > maxBytes)
            || reply->bytesAvailable() > maxBytes) {
            *tooLarge = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, checkSize);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, checkSize);
    co_await reply.data();
    if (!reply)
        co_return QByteArray();

    QByteArray body;
    if (*tooLarge) {
        debugLog(lcUi(), QStringLiteral("icon not used: larger than %1 bytes").arg(maxBytes));
    } else if (reply->error() != QNetworkReply::NoError) {
        debugLog(lcUi(), QStringLiteral("icon not fetched: ") + reply->errorString());
    } else {
        body = reply->readAll();
        if (body.size() > maxBytes)
            body.clear();
    }
    // Released through the event loop: the coroutine runs inside the
    // reply's finished signal.
    reply->deleteLater();
    co_return body;
}

} // namespace kestro::IconFetch
