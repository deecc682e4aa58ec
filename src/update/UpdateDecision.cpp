/*
 * Decides what an update check shows by comparing the document's release for this platform with
 * the client's own build number. decideUpdate() leaves early with an empty offer when either
 * number is unavailable, and a strictly newer release leads to the dialog, whose address passes
 * through webAddress() first.
 */
#include "update/UpdateDecision.h"

#include "l10n/S.h"

namespace kestro {

namespace {

QUrl webAddress(const std::optional<QString>& url)
{
    if (!url)
        return {};
    const QUrl address(*url, QUrl::StrictMode);
    const QString scheme = address.scheme();
    // Anything else (file:, a custom scheme) would have the browser, or
    // another program, open what the document chose.
    if (!address.isValid() || address.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return {};
    return address;
}

} // namespace

std::optional<qint64> parseBuildNumber(QStringView text)
{
    // toLongLong alone would also take signs and surrounding blanks.
    if (text.isEmpty())
        return std::nullopt;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    // Digits alone can still overflow: "9223372036854775808" passes the loop but leaves ok false,
    // so the result is nothing.
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    return ok ? std::optional(number) : std::nullopt;
}

UpdateOffer decideUpdate(const Update& document, OsKind os, QStringView buildNumber,
                         UpdateCheckVariant variant)
{
    const auto entry = document.entryFor(os);
    if (!entry || !entry->version)
        return {};
    const auto own = parseBuildNumber(buildNumber);
    if (!own)
        return {};
    // With own build 120, a release 119 or 120 ends here and 121 goes on to the dialog.
    if (*own >= *entry->version) {
        if (variant == UpdateCheckVariant::About)
            return { .kind = UpdateOffer::Kind::LatestVersion };
        return {};
    }

    QString title = S::current().new_version_found();
    if (variant == UpdateCheckVariant::About)
        title += u' ' + entry->name.value_or(QString());
    return {
        .kind = UpdateOffer::Kind::Dialog,
        .title = title,
        .text = entry->msg.value_or(QString()),
        .forced = entry->isForced(),
        .url = webAddress(entry->url),
    };
}

} // namespace kestro
