#include "pages/setting/SettingsController.h"

#include "l10n/S.h"
#include "locale/CurrentLocale.h"
#include "locale/LanguageList.h"
#include "prefs/PrefKeys.h"
#include "prefs/PreferencesStore.h"
#include "prefs/Settings.h"

namespace kestro {

SettingsController::SettingsController(BuildConfig config, WebLink::Opener opener,
                                       PreferencesSource preferences,
                                       std::optional<XdgAutostart> autostart)
    : m_config(std::move(config))
    , m_opener(std::move(opener))
    , m_preferences(std::move(preferences))
    , m_autostart(std::move(autostart))
{
}

QList<SettingChoice> SettingsController::startAtLoginChoices()
{
    const S& texts = S::current();
    return { { texts.on(), kOn }, { texts.off(), kOff } };
}

bool SettingsController::startsAtLogin() const
{
    return m_autostart && m_autostart->isEnabled();
}

bool SettingsController::chooseStartAtLogin(bool on) const
{
    return m_autostart && m_autostart->setEnabled(on);
}

QList<QString> SettingsController::languageNames()
{
    return { QStringLiteral("English"), QStringLiteral("简体中文"), QStringLiteral("繁體中文"),
             QStringLiteral("한국인"), QStringLiteral("日本語") };
}

QList<SettingChoice> SettingsController::blockAdsChoices()
{
    const S& texts = S::current();
    return { { texts.on(), kBlockAdsOn }, { texts.off(), kBlockAdsOff } };
}

QList<SettingChoice> SettingsController::interfaceModeChoices()
{
    const S& texts = S::current();
    return { { texts.system_proxy(), kSystemProxy }, { texts.adapter_tunnel(), kAdapterTunnel } };
}

std::optional<int> SettingsController::markedIndex(const QList<SettingChoice>& choices,
                                                   qint64 current)
{
    for (int i = 0; i < choices.size(); ++i) {
        if (choices.at(i).value == current)
            return i;
    }
    return std::nullopt;
}

// Each of these opens the store before its first suspension: the page that
// owns this controller may be gone by the time the store answers.
QCoro::Task<qint64> SettingsController::blockAds() const
{
    PreferencesStore* store = co_await openPreferences(m_preferences);
    co_return *store->get(Settings::blockAds);
}

QCoro::Task<qint64> SettingsController::interfaceMode() const
{
    PreferencesStore* store = co_await openPreferences(m_preferences);
    // The raw value: one this client never writes marks neither choice.
    co_return *store->get(Settings::interfaceMode);
}

QCoro::Task<> SettingsController::chooseLanguage(int index) const
{
    if (index < 0 || index >= LanguageList::kCount)
        co_return;
    // Texts first: the write may wait on the disk, the user should not.
    CurrentLocale::instance().setLocale(LanguageList::localeAt(index));
    PreferencesStore* store = co_await openPreferences(m_preferences);
    co_await store->set(Settings::language, index);
}

QCoro::Task<> SettingsController::chooseBlockAds(qint64 value) const
{
    PreferencesStore* store = co_await openPreferences(m_preferences);
    co_await store->set(Settings::blockAds, value);
}

QCoro::Task<> SettingsController::chooseInterfaceMode(qint64 value) const
{
    PreferencesStore* store = co_await openPreferences(m_preferences);
    co_await store->set(Settings::interfaceMode, value);
}

QUrl SettingsController::downloadPageUrl() const
{
    return downloadSitePage(QStringLiteral("/download.html"));
}

QUrl SettingsController::officialWebsiteUrl() const
{
    return downloadSitePage(QStringLiteral("/home.html"));
}

bool SettingsController::openDownloadPage() const
{
    return WebLink::open(downloadPageUrl(), m_opener);
}

bool SettingsController::openOfficialWebsite() const
{
    return WebLink::open(officialWebsiteUrl(), m_opener);
}

QUrl SettingsController::downloadSitePage(const QString& path) const
{
    QString base = m_config.downloadSite;
    // Tolerate a configured address written with a trailing slash.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + path);
}

} // namespace kestro
