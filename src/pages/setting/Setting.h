#pragma once

#include "pages/setting/ChoiceDialog.h"
#include "pages/setting/SettingsController.h"

#include <QPointer>
#include <QWidget>

class QLabel;

namespace kestro {

class SettingRow;

// The settings page of the main window: five rows (six on Linux), each opening a choice
// dialog or a page of the download site. Built once with the window.
class AppCore;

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
    SettingRow* addRow(const QIcon& icon, const QString& name, void (Setting::*action)());
    void retranslate();
    void chooseLanguage();
    void chooseBlockAds();
    void chooseInterfaceMode();
    void chooseStartAtLogin();
    void openDownloadPage();
    void openOfficialWebsite();
    ChoiceDialog* showDialog(ChoiceDialog* dialog);

    SettingsController m_controller;
    QLabel* m_title = nullptr;
    SettingRow* m_language = nullptr;
    SettingRow* m_blockAds = nullptr;
    SettingRow* m_interfaceMode = nullptr;
    SettingRow* m_startAtLogin = nullptr; // only where the system has one
    SettingRow* m_download = nullptr;
    SettingRow* m_website = nullptr;
    QPointer<ChoiceDialog> m_dialog;
};

} // namespace kestro
