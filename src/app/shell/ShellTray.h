#pragma once

#include "platform/OsKind.h"
#include "platform/TrayPress.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <chrono>

namespace kestro {

class ConnectionStatus;

// The main window's tray icon and its menu: a way back to a window hidden
// on close, and the way to quit while connected. Following a connection's
// status, the icon and tooltip show its state and line, and the menu's
// first entry connects or disconnects.
class ShellTray : public QObject
{
    Q_OBJECT
public:
    ShellTray(OsKind os, QObject* parent = nullptr);
    ~ShellTray() override;

    // Icon, tooltip and menu in the current language. The icon is shown only
    // where the desktop has a tray.
    void refresh();
    void updateMenus();
    static QString iconPath(OsKind os);
    // Shows the status from now on; `status` must outlive the tray.
    void follow(ConnectionStatus& status);

    // Notes the time of the press and answers what it should do; the caller
    // of a real press (the icon's activation) then does it.
    TrayAction press(TrayButton button);

    QSystemTrayIcon& icon() { return m_icon; }
    QMenu& menu() { return m_menu; }
    QAction* connectAction() const { return m_connect; }
    QAction* openAction() const { return m_open; }
    QAction* exitAction() const { return m_exit; }

signals:
    void showWindowRequested();
    // The connect entry was chosen: connect when disconnected, else disconnect.
    void connectionToggleRequested();

private:
    void showStatus();
    void onActivated(QSystemTrayIcon::ActivationReason reason);

    OsKind m_os;
    QMenu m_menu;
    QSystemTrayIcon m_icon;
    QPointer<ConnectionStatus> m_status;
    QAction* m_connect;
    QAction* m_separator;
    QAction* m_open;
    QAction* m_exit;
    std::chrono::microseconds m_lastEvent;
};

} // namespace kestro
