/*
 * Connects the settings page to the places its values live: the preferences store, the autostart
 * entry and the configured web site. Dialog values travel as qint64, and the overloads for flags
 * convert them at this boundary. Store access is asynchronous, while start at login and the web
 * pages are handled directly in the call.
 */
#include "pages/setting/SettingsController.h"

#include "l10n/S.h"
#include "locale/CurrentLocale.h"
#include "locale/LanguageList.h"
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

bool SettingsController::startsAtLogin() const
{
    // Without an autostart object this reads as off and the object is never touched.
    return m_autostart && m_autostart->isEnabled();
}

bool SettingsController::chooseStartAtLogin(bool on) const
{
    // False also when there is no autostart object, in which case nothing is written.
    return m_autostart && m_autostart->setEnabled(on);
}

QList<SettingChoice> SettingsController::languageChoices()
{
    // The position in this list is the value that gets stored and later handed to
    // LanguageList::localeAt(), so the order must agree with that list. Reordering the names would
    // make a choice switch to another language.
    const QList<QString> names { QStringLiteral("English"), QStringLiteral("简体中文"),
                                 QStringLiteral("繁體中文"), QStringLiteral("한국인"),
                                 QStringLiteral("日本語") };
    QList<SettingChoice> choices;
    // The first name gets value 0 and the fifth gets 4.
    for (qsizetype i = 0; i < names.size(); ++i)
        choices.append({ names.at(i), i });
    return choices;
}

QList<SettingChoice> SettingsController::onOffChoices()
{
    const S& texts = S::current();
    return { { texts.on(), kOn }, { texts.off(), kOff } };
}

QList<SettingChoice> SettingsController::interfaceModeChoices()
{
    const S& texts = S::current();
    return { { texts.system_proxy(), kSystemProxy }, { texts.adapter_tunnel(), kAdapterTunnel } };
}

std::optional<int> SettingsController::markedIndex(const QList<SettingChoice>& choices,
                                                   std::optional<qint64> current)
{
    // The result is a position, not a value: with on/off choices a current value of 0 gives index
    // 1, because Off is listed second. An empty current equals no option's value, so the loop
    // falls through to no mark.
    for (int i = 0; i < choices.size(); ++i) {
        if (choices.at(i).value == current)
            return i;
    }
    return std::nullopt;
}

// Each of these opens the store before its first suspension and uses only
// copies afterwards: the page that owns this controller may be gone by the
// time the store answers.
QCoro::Task<std::optional<qint64>> SettingsController::current(const IntSetting& setting) const
{
    // The parameter is a reference and may dangle once the coroutine has suspended; the copy lives
    // in the coroutine's own frame.
    const IntSetting declared = setting;
    PreferencesStore* store = co_await openPreferences(m_preferences);
    // The raw value: one this client never writes marks no choice.
    co_return store->get(declared);
}

QCoro::Task<std::optional<qint64>> SettingsController::current(const FlagSetting& setting) const
{
    const FlagSetting declared = setting;
    PreferencesStore* store = co_await openPreferences(m_preferences);
    // Three outcomes: true becomes 1, false becomes 0, and no value stays empty instead of turning
    // into off.
    const std::optional<bool> on = store->get(declared);
    co_return on ? std::optional<qint64>(*on ? kOn : kOff) : std::nullopt;
}

QCoro::Task<> SettingsController::store(const IntSetting& setting, qint64 value) const
{
    const IntSetting declared = setting;
    PreferencesStore* store = co_await openPreferences(m_preferences);
    co_await store->set(declared, value);
}

QCoro::Task<> SettingsController::store(const FlagSetting& setting, qint64 value) const
{
    const FlagSetting declared = setting;
    PreferencesStore* store = co_await openPreferences(m_preferences);
    // Only kOn stores true; any other number stores false.
    co_await store->set(declared, value == kOn);
}

QCoro::Task<> SettingsController::chooseLanguage(qint64 index) const
{
    // Checked before anything changes, so an index outside the list neither switches the texts nor
    // reaches the store.
    if (index < 0 || index >= LanguageList::kCount)
        co_return;
    // Texts first: the write may wait on the disk, the user should not.
    CurrentLocale::instance().setLocale(LanguageList::localeAt(index));
    // The members are last used here, before the coroutine can suspend; index is a by-value
    // parameter and therefore remains valid afterwards.
    PreferencesStore* store = co_await openPreferences(m_preferences);
    co_await store->set(Settings::language, index);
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
    // The result is that of WebLink::open(), passed on unchanged.
    return WebLink::open(downloadPageUrl(), m_opener);
}

bool SettingsController::openOfficialWebsite() const
{
    return WebLink::open(officialWebsiteUrl(), m_opener);
}

QUrl SettingsController::downloadSitePage(const QString& path) const
{
    // Works on a copy, so the configuration keeps its own spelling. A base ending in two slashes
    // loses both, and the path then brings the single one that separates them. An empty base ends
    // the loop at once.
    QString base = m_config.downloadSite;
    // Tolerate a configured address written with a trailing slash.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + path);
}

} // namespace kestro
