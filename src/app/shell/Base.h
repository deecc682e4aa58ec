#pragma once

#include "app/Init.h"
#include "app/StartupSteps.h"
#include "platform/DesktopNotifications.h"
#include "sidebar/CollapsibleItem.h"
#include "widgets/AppShell.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QStackedWidget;

namespace kestro {

class AppCore;
class BusyIndicator;
class CollapsibleSidebar;
class ConnectionNotices;
class MessageBar;
class ScreenContext;
class ShellTray;

// The main window: the navigation sidebar over the pages, screens pushed
// over the whole window, the overlays above everything, the tray icon, and
// the start of the start-up routine. It is the one permanent screen.
class Base : public QWidget, public AppShell
{
    Q_OBJECT
public:
    enum class CloseOutcome {
        HiddenToTray,
        Closed,
    };
    Q_ENUM(CloseOutcome)

    // The pages come from the page table (app/ShellPages.h) and use `core`,
    // which outlives the window. Without steps, the shipped client's start-up
    // steps run.
    explicit Base(AppCore& core, std::optional<StartupSteps> steps = std::nullopt,
                  QWidget* parent = nullptr);
    ~Base() override;

    ScreenContext& screenContext() override { return *m_context; }
    void push(const QString& path, std::function<void()> onClosed = {}) override;
    void closeScreen(QWidget* screen) override;
    // Pushed screens still open, the topmost last.
    int pushedCount() const { return static_cast<int>(m_pushed.size()); }
    QWidget* topScreen() const
    {
        return m_pushed.isEmpty() ? nullptr : m_pushed.last().screen.data();
    }

    BusyIndicator& busyIndicator() const { return *m_busy; }
    MessageBar& messageBar() const { return *m_messages; }
    QStackedWidget& pages() const { return *m_pages; }
    // The page at a sidebar index, built now if it has not been yet (a page
    // is built when it is first shown).
    QWidget* page(int index);
    bool isPageBuilt(int index) const;
    CollapsibleSidebar& sidebar() const { return *m_sidebar; }
    ShellTray& tray() const { return *m_tray; }
    int selectedPage() const { return m_selectedPage; }

    // Brings the window back from the tray or from being minimized.
    void showMainWindow();
    // The application is ending (a quit from the system, the session ending):
    // the close that follows closes instead of hiding to the tray.
    void prepareForApplicationEnd();

    // Completes when the start-up routine has run (in any outcome).
    bool isInitialized() const { return m_initialized; }

signals:
    void initialized();
    // The answer to a close request, once the sign-in state is known.
    void closeRequestHandled(Base::CloseOutcome outcome);

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The tray's picture, tooltip and connect entry, and the desktop's notices.
    void followConnection();
    struct PushedScreen
    {
        QPointer<QWidget> screen;
        std::function<void()> onClosed;
        // What had the focus when the screen opened.
        QPointer<QWidget> hadFocus;
    };

    void buildPages();
    void retranslate();
    QList<CollapsibleItem> sidebarItems();
    void selectPage(int index);
    void finishCloseRequest(bool signedIn);
    void raiseOverlays();
    void forgetDeletedScreens();
    // Only the topmost pushed screen, else the sidebar with its pages, shows.
    void showOnlyTopmost();
    void placeMessages();
    void centreOnScreen();

    AppCore& m_core;
    QStackedWidget* m_pages;
    CollapsibleSidebar* m_sidebar;
    BusyIndicator* m_busy;
    MessageBar* m_messages;
    ScreenContext* m_context;
    ShellTray* m_tray;
    // The desktop's notices, where this system has a service for them.
    std::unique_ptr<DesktopNotifications> m_notifications;
    // Goes before the notifications it hands notices to.
    std::unique_ptr<ConnectionNotices> m_notices;
    QList<PushedScreen> m_pushed;
    std::shared_ptr<Init> m_init;
    // Null where the stack still holds the stand-in of a page not yet shown.
    QList<QWidget*> m_builtPages;
    int m_selectedPage = 0;
    bool m_firstFrameDone = false;
    bool m_initialized = false;
    bool m_closePending = false;
    bool m_closeApproved = false;
    bool m_endingApplication = false;
};

} // namespace kestro
