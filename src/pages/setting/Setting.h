#pragma once

#include "pages/setting/ChoiceDialog.h"
#include "pages/setting/SettingEntry.h"
#include "pages/setting/SettingsController.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;

namespace kestro {

class AppCore;
class SettingRow;

// The settings page of the main window: one row per entry of the settings
// table (SettingEntry.h), each opening a choice dialog or a page of the
// download site. Built once with the window.
class Setting : public QWidget
{
    Q_OBJECT
public:
    // The shipped page: settings through the app core's preferences.
    explicit Setting(AppCore& core, QWidget* parent = nullptr);
    // For tests: another download site and a recording URL opener.
    explicit Setting(SettingsController controller, QWidget* parent = nullptr);

    // The dialog open right now, if any.
    ChoiceDialog* openDialog() const { return m_dialog; }

signals:
    // A choice has reached the preferences store.
    void choiceStored();

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void press(const SettingEntry& entry);
    void showDialog(const SettingEntry& entry, std::optional<qint64> current);

    // Declared before the entries, which refer to it.
    SettingsController m_controller;
    QList<SettingEntry> m_entries;
    QList<SettingRow*> m_rows; // one per entry, in the same order
    QLabel* m_title = nullptr;
    QPointer<ChoiceDialog> m_dialog;
};

} // namespace kestro
