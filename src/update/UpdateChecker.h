#pragma once

#include "platform/OsKind.h"
#include "shared/BuildConfig.h"
#include "update/UpdateDecision.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>

namespace kestro {

class ScreenContext;
class SystemFacts;

// One look at the update document, from the request to what the window should
// show. It asks the update host directly with a client of its own: the
// document is a plain file on the download site, so none of the API's
// decoration, signing or host rotation applies. Every failure (no answer, an
// error status, a document that does not decode) ends in an offer of nothing,
// written to the debug log and never shown.
class UpdateChecker
{
public:
    // The whole exchange, not only a silence: a host that trickles bytes
    // must not keep the About page's indicator turning.
    static constexpr std::chrono::milliseconds kTimeout { 15000 };
    // The document names one release per platform in a few hundred bytes;
    // anything much larger is not one.
    static constexpr qint64 kMaxBytes = 64 * 1024;

    // The update host from `config`, the platform and build number from `facts`.
    UpdateChecker(const BuildConfig& config, const SystemFacts& facts, UpdateCheckVariant variant);

    // "/update" on the download site.
    static QUrl documentUrl(const BuildConfig& config);

    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    QUrl documentUrl() const { return m_url; }
    UpdateCheckVariant variant() const { return m_variant; }

    // Runs one check. The About variant holds `context`'s busy indicator until
    // the answer (or the failure) is in, and writes the decoded document to
    // the debug log. Copies what it needs, so the checker may go before the
    // check ends; never throws.
    QCoro::Task<UpdateOffer> check(ScreenContext* context = nullptr) const;

private:
    static QCoro::Task<UpdateOffer> run(UpdateChecker checker, QPointer<ScreenContext> context);

    QUrl m_url;
    OsKind m_os;
    QString m_buildNumber;
    UpdateCheckVariant m_variant;
    std::chrono::milliseconds m_timeout = kTimeout;
};

} // namespace kestro
