#pragma once

#include "platform/linux/XdgAutostart.h"
#include "prefs/InterfaceMode.h"
#include "prefs/PreferencesSource.h"
#include "prefs/StoredSetting.h"
#include "shared/BuildConfig.h"
#include "widgets/WebLink.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace kestro {

// One option of a settings dialog: what it shows and what choosing it stores.
struct SettingChoice
{
    QString label;
    qint64 value = 0;
};

// The settings screen without its window. Reads the current values when a
// dialog opens and writes a choice straight to the preferences store; the
// connection picks block ads and the interface mode up at its next connect,
// so nothing here touches a running one. Which rows the page has, and what
// each does, is the table in SettingEntry.cpp.
class SettingsController
{
public:
    static constexpr qint64 kOn = 1;
    static constexpr qint64 kOff = 0;
    static constexpr qint64 kSystemProxy = static_cast<qint64>(InterfaceMode::SystemProxy);
    static constexpr qint64 kAdapterTunnel = static_cast<qint64>(InterfaceMode::AdapterTunnel);

    // Without `autostart` the page offers no start at login (only Linux has one).
    explicit SettingsController(BuildConfig config = BuildConfig::compiledIn(),
                                WebLink::Opener opener = {}, PreferencesSource preferences = {},
                                std::optional<XdgAutostart> autostart = std::nullopt);

    // Each language under its own name, valued by its stored index, whatever
    // the interface language is: a reader lost in a foreign one still finds
    // theirs.
    static QList<SettingChoice> languageChoices();
    // On, Off (kOn, kOff) / System proxy, Adapter tun, in the current
    // interface language.
    static QList<SettingChoice> onOffChoices();
    static QList<SettingChoice> interfaceModeChoices();
    // The option whose value equals `current`, if any: a value this client
    // never writes marks none.
    static std::optional<int> markedIndex(const QList<SettingChoice>& choices,
                                          std::optional<qint64> current);

    // A declared setting as a dialog's value: the stored value, or the
    // fallback when absent; a flag is kOn or kOff.
    QCoro::Task<std::optional<qint64>> current(const IntSetting& setting) const;
    QCoro::Task<std::optional<qint64>> current(const FlagSetting& setting) const;
    // Writes a chosen value; completes once stored.
    QCoro::Task<> store(const IntSetting& setting, qint64 value) const;
    QCoro::Task<> store(const FlagSetting& setting, qint64 value) const;

    // Switch the interface at once, then store index i; complete once stored.
    // Indexes outside the list are ignored.
    QCoro::Task<> chooseLanguage(qint64 index) const;

    // Start at login: the entry on disk is the value.
    bool offersStartAtLogin() const { return m_autostart.has_value(); }
    bool startsAtLogin() const;
    // False when the entry could not be written or removed.
    bool chooseStartAtLogin(bool on) const;

    QUrl downloadPageUrl() const;
    QUrl officialWebsiteUrl() const;
    // Hand the page to the system browser without waiting; false when the
    // configured address is not a web address.
    bool openDownloadPage() const;
    bool openOfficialWebsite() const;

private:
    QUrl downloadSitePage(const QString& path) const;

    BuildConfig m_config;
    WebLink::Opener m_opener;
    PreferencesSource m_preferences;
    std::optional<XdgAutostart> m_autostart;
};

} // namespace kestro
