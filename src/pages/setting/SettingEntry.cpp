/*
 * Wraps the controller's operations in callbacks, one record per row, so that showing or pressing
 * a row needs no knowledge of the setting behind it. Stored settings share one helper that ties
 * reading and writing to the same setting. Language, start at login and the two web rows are
 * written out because they call operations of their own. Nothing is read or written while the list
 * is built; the work happens when a callback runs.
 */
#include "pages/setting/SettingEntry.h"

#include "l10n/S.h"
#include "prefs/Settings.h"

namespace kestro {

namespace {

using Shape = LineIcon::Shape;

// A row that chooses between the options of a declared setting and marks
// the stored one.
template <typename T>
SettingEntry choosing(const SettingsController& controller, QString name, Shape icon,
                      QString (S::*title)() const, std::function<QList<SettingChoice>()> choices,
                      const StoredSetting<T>& setting)
{
    // The setting is captured by value, so the callbacks do not depend on the reference passed in,
    // while the controller stays a reference. The setting's type selects the overload of current()
    // and store(): a flag is translated to and from kOn and kOff, an integer passes through
    // unchanged.
    return { .name = std::move(name),
             .icon = icon,
             .title = title,
             .choices = std::move(choices),
             .marksCurrent = true,
             .current = [&controller, setting] { return controller.current(setting); },
             .choose
             = [&controller, setting](qint64 value) { return controller.store(setting, value); } };
}

// Gives work that has no need to wait the task type that choose must return.
QCoro::Task<> completed()
{
    co_return;
}

// The counterpart for current: wraps a value that is already known in a task.
QCoro::Task<std::optional<qint64>> ready(std::optional<qint64> value)
{
    co_return value;
}

} // namespace

QList<SettingEntry> settingEntries(const SettingsController& controller)
{
    // Titles and choices are held as function pointers, not as texts, so the words are looked up
    // when a row or dialog asks for them and follow a later change of language.
    QList<SettingEntry> entries {
        { .name = QStringLiteral("language"),
          .icon = Shape::Globe,
          .title = &S::Language_setting,
          .choices = &SettingsController::languageChoices,
          // The current language is not marked.
          .choose = [&controller](qint64 index) { return controller.chooseLanguage(index); } },
        choosing(controller, QStringLiteral("block_ads"), Shape::Block, &S::Block_ads,
                 &SettingsController::onOffChoices, Settings::blockAds),
        choosing(controller, QStringLiteral("interface_mode"), Shape::Api, &S::Interface_mode,
                 &SettingsController::interfaceModeChoices, Settings::interfaceMode),
        choosing(controller, QStringLiteral("connect_at_start"), Shape::Bolt, &S::Connect_at_start,
                 &SettingsController::onOffChoices, Settings::connectAtStart),
    };
    // Appended here, the row lands after the stored settings and before the web rows.
    if (controller.offersStartAtLogin()) {
        // The entry on disk is the value, read as the dialog opens: the
        // desktop's own start-up tool may have changed it meanwhile.
        entries.append({ .name = QStringLiteral("start_at_login"),
                         .icon = Shape::Power,
                         .title = &S::Start_at_login,
                         .choices = &SettingsController::onOffChoices,
                         .marksCurrent = true,
                         .current =
                             [&controller] {
                                 // These are the same values onOffChoices() gives its options, so
                                 // a match can be found: on yields 1 and marks the first option,
                                 // off yields 0 and marks the second.
                                 return ready(controller.startsAtLogin()
                                                  ? SettingsController::kOn
                                                  : SettingsController::kOff);
                             },
                         .choose =
                             [&controller](qint64 value) {
                                 controller.chooseStartAtLogin(value == SettingsController::kOn);
                                 return completed();
                             } });
    }
    // Leaving choices empty is what makes this a row that opens a page, so current and choose stay
    // empty too and must not be called.
    entries.append({ .name = QStringLiteral("download"),
                     .icon = Shape::Download,
                     .title = &S::Download_for_other_platform,
                     .open = [&controller] { return controller.openDownloadPage(); } });
    entries.append({ .name = QStringLiteral("official_website"),
                     .icon = Shape::Web,
                     .title = &S::Official_website,
                     .open = [&controller] { return controller.openOfficialWebsite(); } });
    return entries;
}

} // namespace kestro
