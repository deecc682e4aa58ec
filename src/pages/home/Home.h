#pragma once

#include "pages/home/HomeActions.h"
#include "prefs/PreferencesSource.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QSvgRenderer;
class QToolButton;

namespace kestro {

class AppCore;
class ConnectButton;
class Connection;
class LinePickerPanel;
class LineSelectorButton;
class ManualProxyBanner;
class ScreenContext;

// The home screen: title bar with the network check and the connection mode,
// the chosen line, and the connect button, with the line picker over it.
// It shows and forwards; Connection and HomeActions hold the logic.
class Home : public QWidget
{
    Q_OBJECT
public:
    // The shipped screen over the app core's connection; reports through the
    // window it is placed in.
    explicit Home(AppCore& core, QWidget* parent = nullptr);
    // A screen over a connection owned and started by the caller; settings
    // from the process-wide store unless `preferences` says otherwise.
    Home(Connection& state, ScreenContext* context, HomeActions::Hooks hooks,
         QWidget* parent = nullptr, PreferencesSource preferences = {});
    ~Home() override;

    Connection& state() const { return *m_state; }
    HomeActions& actions() const { return *m_actions; }
    ConnectButton& connectButton() const { return *m_connect; }
    LineSelectorButton& lineSelector() const { return *m_lineSelector; }
    QComboBox& modeSelector() const { return *m_mode; }
    QToolButton& networkCheckButton() const { return *m_networkCheck; }
    LinePickerPanel& picker() const { return *m_picker; }
    ManualProxyBanner& manualProxyBanner() const { return *m_manualProxy; }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build(ScreenContext* context, HomeActions::Hooks hooks, PreferencesSource preferences);
    QWidget* buildTitleBar();
    QWidget* buildBody();
    void showSelection();
    void showMode();
    void retranslate();

    Connection* m_state = nullptr;
    HomeActions* m_actions = nullptr;
    QWidget* m_titleBar = nullptr;
    QWidget* m_body = nullptr;
    QLabel* m_title = nullptr;
    QToolButton* m_networkCheck = nullptr;
    QComboBox* m_mode = nullptr;
    LineSelectorButton* m_lineSelector = nullptr;
    ConnectButton* m_connect = nullptr;
    LinePickerPanel* m_picker = nullptr;
    ManualProxyBanner* m_manualProxy = nullptr;
    QSvgRenderer* m_background = nullptr;
};

} // namespace kestro
