/*
 * Tells the user once which local addresses to enter as a proxy by hand. A caller asks claim()
 * first and shows title() and message() only when it answers true; copyAddress() hands over the
 * HTTP address and returns the confirmation text.
 */
#include "connection/proxy/ManualProxyNotice.h"

#include "l10n/S.h"
#include "prefs/PreferencesStore.h"
#include "prefs/Settings.h"
#include "shared/CorePorts.h"

namespace kestro {

ManualProxyNotice::ManualProxyNotice(PreferencesSource preferences, Clipboard clipboard)
    : m_preferences(std::move(preferences))
    , m_clipboard(std::move(clipboard))
{
}

QString ManualProxyNotice::httpAddress()
{
    return QStringLiteral("127.0.0.1:%1").arg(kCoreHttpPort);
}

QString ManualProxyNotice::socksAddress()
{
    return QStringLiteral("127.0.0.1:%1").arg(kCoreSocksPort);
}

QCoro::Task<bool> ManualProxyNotice::claim()
{
    if (m_claimed)
        co_return false;
    // Set before the first wait, so a second call made while the preferences open is turned away.
    m_claimed = true;
    PreferencesStore* prefs = co_await openPreferences(m_preferences);
    // Anything but a plain no counts as told: the notice shows once at most.
    if (prefs->get(Settings::manualProxyNoticeShown) != std::optional<bool>(false))
        co_return false;
    // Awaited before the answer, so the mark is set before the caller shows anything.
    co_await prefs->set(Settings::manualProxyNoticeShown, true);
    co_return true;
}

QString ManualProxyNotice::title()
{
    return S::current().no_system_proxy_title();
}

QString ManualProxyNotice::message()
{
    const S& texts = S::current();
    // One arg() call fills all five places together, so a percent sign inside an inserted text is
    // not taken for a placeholder.
    return texts.no_system_proxy_message().arg(httpAddress(), socksAddress(),
                                               texts.adapter_tunnel(), texts.Setting(),
                                               texts.Interface_mode());
}

QString ManualProxyNotice::copyAddress() const
{
    if (m_clipboard)
        m_clipboard(httpAddress());
    return S::current().copy_successfully();
}

} // namespace kestro
