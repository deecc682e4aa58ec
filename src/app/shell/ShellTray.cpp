#include "app/shell/ShellTray.h"

#include "connection/ConnectionStatus.h"
#include "event/AppConfig.h"
#include "event/EventBus.h"
#include "event/model/ExitAppEvent.h"
#include "l10n/S.h"
#include "platform/SystemFacts.h"
#include "shared/DebugLog.h"
#include "widgets/BundledImage.h"
#include "widgets/TrayStateIcon.h"

#include <QCursor>

namespace kestro {

ShellTray::ShellTray(OsKind os, QObject* parent)
    : QObject(parent)
    , m_os(os)
    , m_connect(m_menu.addAction(QString()))
    , m_separator(m_menu.addSeparator())
    , m_open(m_menu.addAction(QString()))
    , m_exit(m_menu.addAction(QString()))
    , m_lastEvent(SystemFacts::current().now())
{
    // Shown once there is a connection to follow.
    m_connect->setVisible(false);
    m_separator->setVisible(false);
    connect(m_connect, &QAction::triggered, this, &ShellTray::connectionToggleRequested);
    connect(m_open, &QAction::triggered, this, &ShellTray::showWindowRequested);
    connect(m_exit, &QAction::triggered, this,
            [] { AppConfig::GLOBAL_EVENT_BUS().fire(ExitAppEvent {}); });
    connect(&m_menu, &QMenu::aboutToShow, this, &ShellTray::updateMenus);
    connect(&m_icon, &QSystemTrayIcon::activated, this, &ShellTray::onActivated);
    // Linux trays open the icon's own menu; elsewhere the menu is popped up
    // by the press handling so that it can ignore repeated presses.
    if (m_os == OsKind::Linux)
        m_icon.setContextMenu(&m_menu);
}

ShellTray::~ShellTray() = default;

void ShellTray::follow(ConnectionStatus& status)
{
    m_status = &status;
    m_connect->setVisible(true);
    m_separator->setVisible(true);
    connect(&status, &ConnectionStatus::changed, this, [this] {
        showStatus();
        updateMenus();
    });
}

void ShellTray::showStatus()
{
    // Shown in their own colours: none is a template image, which a macOS
    // menu bar would tint and so lose the state's colour.
    if (m_status) {
        // Each picture is sent over the bus to the tray: only when it changes.
        const QIcon picture = TrayStateIcon::make(m_status->phase());
        if (m_icon.icon().cacheKey() != picture.cacheKey())
            m_icon.setIcon(picture);
        m_icon.setToolTip(m_status->toolTip());
    } else {
        m_icon.setIcon(bundledIcon(iconPath(m_os)));
        m_icon.setToolTip(S::current().app_name());
    }
}

void ShellTray::refresh()
{
    showStatus();
    updateMenus();
    // Shown even where no tray is running yet: Qt puts the icon in a tray
    // that appears later (a panel started after the client), and closing the
    // window relies on the icon being there whenever a tray is.
    m_icon.show();
}

QString ShellTray::iconPath(OsKind os)
{
    // Windows trays pick the best of several sizes from an .ico file.
    return os == OsKind::Windows ? QStringLiteral(":/tray.ico") : QStringLiteral(":/tray.png");
}

void ShellTray::updateMenus()
{
    if (m_status) {
        // A line name is the user's text: an "&" in it is no shortcut.
        QString text = m_status->actionText();
        m_connect->setText(text.replace(u'&', QStringLiteral("&&")));
        m_connect->setEnabled(m_status->actionEnabled());
    }
    m_open->setText(S::current().Open_the_main_panel());
    m_exit->setText(S::current().exit());
    m_menu.setAccessibleName(S::current().app_name());
}

TrayAction ShellTray::press(TrayButton button)
{
    const std::chrono::microseconds now = SystemFacts::current().now();
    const std::chrono::microseconds elapsed = now - m_lastEvent;
    m_lastEvent = now;
    if (button == TrayButton::Right)
        debugLog(lcUi(),
                 QStringLiteral("tray right press %1 us after the last").arg(elapsed.count()));
    return trayPressAction(m_os, button, elapsed);
}

void ShellTray::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    TrayAction action = TrayAction::None;
    if (reason == QSystemTrayIcon::Trigger)
        action = press(TrayButton::Left);
    else if (reason == QSystemTrayIcon::Context)
        action = press(TrayButton::Right);

    if (action == TrayAction::PopUpMenu) {
        updateMenus();
        m_menu.popup(QCursor::pos());
    } else if (action == TrayAction::ShowWindow) {
        emit showWindowRequested();
    }
}

} // namespace kestro
