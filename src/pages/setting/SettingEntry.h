#pragma once

#include "pages/setting/SettingsController.h"
#include "widgets/LineIcon.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace kestro {

class S;

// One row of the settings page: what it shows and what a press does. The
// page has one row per entry of settingEntries(), in its order, and no code
// of its own per row.
struct SettingEntry
{
    // The row's object name: the same in every language, for tests and tools.
    QString name {};
    LineIcon::Shape icon {};
    // The row's title, which is also its dialog's title and the accessible
    // name of both.
    QString (S::*title)() const = nullptr;

    // A row with choices opens a dialog of them, in the current language.
    std::function<QList<SettingChoice>()> choices {};
    // Whether the dialog marks the option of the current value.
    bool marksCurrent = false;
    // The value as the dialog opens (read then, so a change made elsewhere
    // shows); no value marks no option.
    std::function<QCoro::Task<std::optional<qint64>>()> current {};
    // Stores a chosen option's value; completes once stored.
    std::function<QCoro::Task<>(qint64)> choose {};

    // A row without choices opens a page in the browser instead.
    std::function<bool()> open {};
};

// The rows of the settings page, in order. Each entry refers to `controller`,
// which must outlive it.
QList<SettingEntry> settingEntries(const SettingsController& controller);

} // namespace kestro
