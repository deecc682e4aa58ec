#include "update/UpdateChecker.h"

#include "http/client/ReplyGuard.h"
#include "platform/SystemFacts.h"
#include "shared/BusyScope.h"
#include "shared/DebugLog.h"
#include "shared/ScreenContext.h"
#include "update/UpdateDecoder.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <exception>
#include <optional>

namespace kestro {

namespace {

struct Fetched
{
    std::optional<QByteArray> body {};
    QString failure {}; // for the debug log when there is no body
};

QCoro::Task<Fetched> fetch(QUrl url, std::chrono::milliseconds timeout)
{
    // A client with default settings: the document is a plain file, and the
    // API client's interceptor would sign the request and read the answer as
    // an envelope.
    auto* manager = new QNetworkAccessManager;
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    // The deadline also ends a host that keeps sending a byte now and then.
    // The request carries nothing secret, so the file may be served from
    // another web host, though never over a less safe scheme.
    const ReplyGuard::Limits caps { UpdateChecker::kMaxBytes, timeout,
                                    ReplyGuard::Redirects::AnyWeb };
    ReplyGuard::prepare(request, caps);
    QNetworkReply* reply = manager->get(request);
    const ReplyGuard* limits = ReplyGuard::watch(reply, caps);

    co_await reply;

    Fetched fetched;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (limits->breach() != ReplyGuard::Breach::None) {
        fetched.failure = limits->breachText();
    } else if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
        fetched.failure = QStringLiteral("HTTP status %1").arg(status.toInt());
    } else if (reply->error() != QNetworkReply::NoError) {
        // Also a body cut short after a 200.
        fetched.failure = QStringLiteral("no answer: ") + reply->errorString();
    } else {
        fetched.body = limits->body();
    }
    // We were resumed from inside the reply's own signal: delete it, and the
    // client it belongs to, once that has returned.
    reply->deleteLater();
    manager->deleteLater();
    co_return fetched;
}

void logFailure(const QString& why)
{
    debugLog(lcUpdate(), QStringLiteral("update check failed: ") + why);
}

} // namespace

UpdateChecker::UpdateChecker(const BuildConfig& config, const SystemFacts& facts,
                             UpdateCheckVariant variant)
    : m_url(documentUrl(config))
    , m_os(facts.os())
    , m_buildNumber(facts.buildNumber())
    , m_variant(variant)
{
}

QUrl UpdateChecker::documentUrl(const BuildConfig& config)
{
    QString base = config.downloadSite;
    // Tolerate a configured address written with a trailing slash.
    while (base.endsWith(u'/'))
        base.chop(1);
    return QUrl(base + QStringLiteral("/update"));
}

QCoro::Task<UpdateOffer> UpdateChecker::check(ScreenContext* context) const
{
    return run(*this, QPointer<ScreenContext>(context));
}

QCoro::Task<UpdateOffer> UpdateChecker::run(UpdateChecker checker, QPointer<ScreenContext> context)
{
    try {
        Fetched fetched;
        {
            // Up while the request runs and not a moment longer: whatever
            // follows (a dialog, a message or nothing) is the answer, and no
            // way out of the request can leave it turning.
            std::optional<BusyScope> busy;
            if (checker.m_variant == UpdateCheckVariant::About)
                busy.emplace(context.data());
            fetched = co_await fetch(checker.m_url, checker.m_timeout);
        }
        if (!fetched.body) {
            logFailure(fetched.failure);
            co_return UpdateOffer {};
        }

        const UpdateDecodeResult decoded = decodeUpdate(*fetched.body);
        if (!decoded.ok()) {
            logFailure(decoded.error);
            co_return UpdateOffer {};
        }
        // The user asked for this one, so a developer reading the log along
        // may want to see what the service said.
        if (checker.m_variant == UpdateCheckVariant::About) {
            debugLog(lcUpdate(),
                     QStringLiteral("update document: ")
                         + QString::fromUtf8(decoded.document->toJsonText()));
        }
        co_return decideUpdate(*decoded.document, checker.m_os, checker.m_buildNumber,
                               checker.m_variant);
    } catch (const std::exception& error) {
        logFailure(QString::fromUtf8(error.what()));
    } catch (...) {
        logFailure(QStringLiteral("unknown error"));
    }
    co_return UpdateOffer {};
}

} // namespace kestro
