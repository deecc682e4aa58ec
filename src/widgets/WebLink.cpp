/*
 * Lets http and https addresses with a host through to the opener or the system browser, and turns
 * the rest away.
 */
#include "widgets/WebLink.h"

#include "shared/DebugLog.h"

#include <QDesktopServices>

namespace kestro {

bool WebLink::isWebAddress(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool WebLink::open(const QUrl& url, const Opener& opener)
{
    if (!isWebAddress(url)) {
        // Only the scheme is logged, which keeps the address itself out of the log.
        debugLog(lcUi(),
                 QStringLiteral("not opening a link that is not a web address: ") + url.scheme());
        return false;
    }
    // The result is the opener's own, so false can also mean that a web address failed to open.
    return opener ? opener(url) : QDesktopServices::openUrl(url);
}

} // namespace kestro
