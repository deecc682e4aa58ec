#include "app/shell/Base.h"

#include "app/Routes.h"
#include "app/ShellPages.h"
#include "app/shell/CloseDecision.h"
#include "app/shell/ShellSidebarConfig.h"
#include "app/shell/ShellTray.h"
#include "app/shell/WindowSight.h"
#include "connection/Connection.h"
#include "connection/ConnectionNotices.h"
#include "core/AppCore.h"
#include "core/SessionStates.h"
#include "l10n/S.h"
#include "platform/SystemFacts.h"
#include "platform/linux/FreedesktopNotifications.h"
#include "session/Utils.h"
#include "shared/StartupSpans.h"
#include "sidebar/CollapsibleSidebar.h"
#include "sidebar/SidebarGeometry.h"
#include "widgets/BusyIndicator.h"
#include "widgets/MessageBar.h"
#include "widgets/TrayAvailability.h"
#include "widgets/WindowScreenContext.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace kestro {

Base::Base(AppCore& core, std::optional<StartupSteps> steps, QWidget* parent)
    : QWidget(parent)
    , m_core(core)
    , m_pages(new QStackedWidget)
    , m_sidebar(new CollapsibleSidebar(shellSidebarConfig(), {}, m_pages, this))
    , m_busy(new BusyIndicator(this))
    , m_messages(new MessageBar(this))
    , m_context(new WindowScreenContext(m_busy, m_messages, this))
    , m_tray(new ShellTray(core.facts().os(), this))
{
    setObjectName(QStringLiteral("base"));
    setMinimumSize(Init::kMinimumWindowSize);
    resize(Init::kMinimumWindowSize);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_sidebar);

    // The connection reports through this window while it is open.
    m_core.attachScreen(m_context);
    // The screen context exists and the page stack sits inside the window
    // before any page is built: pages find both through AppShell::of().
    {
        const StartupSpans::Scope span("pages");
        buildPages();
    }
    raiseOverlays();
    placeMessages();
    connect(m_tray, &ShellTray::showWindowRequested, this, &Base::showMainWindow);
    followConnection();
    // A window hidden to the tray is the last window: closing some other
    // window then must not end the client.
    if (TrayAvailability::isAvailable())
        QGuiApplication::setQuitOnLastWindowClosed(false);

    const StartupSpans::Scope span("start-up routine");
    m_init = std::make_shared<Init>(
        this, core.facts(),
        steps ? std::move(*steps)
              : StartupSteps::standard(this, m_context, &core.connection().launcher(), &core),
        core.preferences());
    QCoro::connect(m_init->initialize(), this, [this] {
        m_initialized = true;
        emit initialized();
    });

    centreOnScreen();
    retranslate();
}

Base::~Base() = default;

void Base::buildPages()
{
    // Only the page on show is built with the window; each other page when it
    // is first shown, so neither the first frame nor the memory of a client
    // that mostly sits in the tray pays for pages nobody opened. Each page
    // then lives as long as the window and keeps its state while the user
    // moves around.
    const int count = static_cast<int>(shellPages().size());
    m_builtPages.fill(nullptr, count);
    for (int i = 0; i < count; ++i)
        m_pages->addWidget(new QWidget(m_pages));
    m_pages->setCurrentWidget(page(m_selectedPage));
}

QWidget* Base::page(int index)
{
    if (index < 0 || index >= m_builtPages.size())
        return nullptr;
    if (QWidget* built = m_builtPages.at(index))
        return built;
    QWidget* standIn = m_pages->widget(index);
    QWidget* built = shellPages().at(index).build(m_core, m_pages);
    m_builtPages[index] = built;
    m_pages->insertWidget(index, built);
    m_pages->removeWidget(standIn);
    delete standIn;
    return built;
}

bool Base::isPageBuilt(int index) const
{
    return index >= 0 && index < m_builtPages.size() && m_builtPages.at(index);
}

QList<CollapsibleItem> Base::sidebarItems()
{
    QList<CollapsibleItem> items;
    const QList<ShellPage>& pages = shellPages();
    for (int i = 0; i < pages.size(); ++i) {
        CollapsibleItem item;
        item.label = pages.at(i).title();
        item.icon = QIcon(pages.at(i).iconPath());
        item.onPressed = [this, i] { selectPage(i); };
        item.selected = i == m_selectedPage;
        items.append(item);
    }
    return items;
}

void Base::selectPage(int index)
{
    m_selectedPage = index;
    m_pages->setCurrentWidget(page(index));
}

void Base::push(const QString& path, std::function<void()> onClosed)
{
    const auto builder = routeBuilder(path);
    if (!builder)
        return;
    // Given back when this screen closes, unless it went in the meantime.
    QPointer<QWidget> hadFocus = QApplication::focusWidget();
    if (hadFocus && hadFocus->window() != this)
        hadFocus = nullptr;
    QWidget* screen = builder(m_core, this);
    if (!screen)
        return;
    if (screen->parentWidget() != this)
        screen->setParent(this);
    // A pushed screen hides the shell completely, as a page of its own.
    screen->setAutoFillBackground(true);
    screen->setGeometry(rect());
    screen->show();
    screen->raise();
    forgetDeletedScreens();
    m_pushed.append({ screen, std::move(onClosed), hadFocus });
    // A screen that chose its first field while being shown keeps that
    // choice, whatever hiding the covered ones does to the focus.
    QWidget* chosen = screen->focusWidget();
    showOnlyTopmost();
    raiseOverlays();
    placeMessages();
    (chosen ? chosen : screen)->setFocus();
}

void Base::closeScreen(QWidget* screen)
{
    forgetDeletedScreens();
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_pushed.size(); ++i) {
        if (screen && m_pushed.at(i).screen == screen)
            index = i;
    }
    if (index < 0)
        return;
    const QPointer<QWidget> hadFocus = m_pushed.at(index).hadFocus;
    // Topmost first, as if each were closed in turn.
    QList<std::function<void()>> closedCallbacks;
    while (m_pushed.size() > index) {
        PushedScreen closed = m_pushed.takeLast();
        if (closed.screen) {
            closed.screen->hide();
            // Usually called from inside the screen's own handler.
            closed.screen->deleteLater();
        }
        if (closed.onClosed)
            closedCallbacks.append(std::move(closed.onClosed));
    }
    showOnlyTopmost();
    placeMessages();
    if (hadFocus && hadFocus->isVisible()) {
        // Back where the user was before the screen opened: the sidebar
        // entry, the page's button or the field of the screen below.
        hadFocus->setFocus();
    } else if (QWidget* below = topScreen()) {
        QWidget* field = below->focusWidget();
        (field ? field : below)->setFocus();
    }
    for (const auto& onClosed : closedCallbacks)
        onClosed();
}

void Base::showOnlyTopmost()
{
    forgetDeletedScreens();
    QWidget* top = topScreen();
    // Hidden, not only painted over: a screen reader walks the widget tree,
    // not the picture, and would reach the covered pages' buttons.
    m_sidebar->setVisible(!top);
    for (const PushedScreen& pushed : std::as_const(m_pushed))
        pushed.screen->setVisible(pushed.screen == top);
}

void Base::forgetDeletedScreens()
{
    m_pushed.removeIf([](const PushedScreen& pushed) { return !pushed.screen; });
}

void Base::placeMessages()
{
    // Over the pages, messages keep clear of the navigation panel; a pushed
    // screen has the whole width.
    const int inset = m_pushed.isEmpty() ? qRound(m_sidebar->geometryState().bodyInset()) : 0;
    m_messages->setLeftInset(inset);
}

void Base::raiseOverlays()
{
    m_busy->raise();
    m_messages->raise();
}

void Base::showMainWindow()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void Base::followConnection()
{
    Connection& connection = m_core.connection();
    m_tray->follow(connection.status());
    connect(m_tray, &ShellTray::connectionToggleRequested, this,
            [&connection] { connection.toggle(ConnectOrigin::Tray); });
    if (m_core.facts().os() != OsKind::Linux)
        return;
    m_notifications
        = std::make_unique<FreedesktopNotifications>(FreedesktopNotifications::Identity {
            S::current().app_name(), QGuiApplication::desktopFileName(),
            QGuiApplication::desktopFileName() });
    m_notices = std::make_unique<ConnectionNotices>(
        connection.controller(), connection.status(), *m_notifications,
        [this] { return isInFront(sightOf(*this)); });
}

void Base::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void Base::retranslate()
{
    setWindowTitle(S::current().app_name());
    m_sidebar->setItems(sidebarItems());
    m_tray->refresh();
}

// The answer needs the stored sign-in, which is read asynchronously, so the
// request is refused first and the window then hides or closes itself.
void Base::closeEvent(QCloseEvent* event)
{
    if (m_closeApproved || m_endingApplication) {
        // The application's end closes every window and gives up when one
        // refuses: agree at once, or log-out and Cmd+Q would be cancelled.
        m_closeApproved = false;
        event->accept();
        return;
    }
    event->ignore();
    if (m_closePending)
        return;
    m_closePending = true;
    // Started after this event returns: the answer may be ready at once, and
    // the close that follows must not run inside this close.
    QMetaObject::invokeMethod(
        this,
        [this] {
            QCoro::connect(Utils::islogin(), this,
                           [this](bool signedIn) { finishCloseRequest(signedIn); });
        },
        Qt::QueuedConnection);
}

void Base::prepareForApplicationEnd()
{
    m_endingApplication = true;
    // Qt closes the modal dialog first and calls the whole quit off when it
    // refuses; a dialog the user may close only through its buttons (the
    // referral figures) would cancel a log-out or Cmd+Q. done() closes it
    // past its own refusal, as its Cancel button would.
    QList<QPointer<QDialog>> dialogs;
    for (QDialog* dialog : findChildren<QDialog*>())
        dialogs.append(dialog);
    for (const QPointer<QDialog>& dialog : dialogs) {
        if (dialog && dialog->isVisible())
            dialog->done(QDialog::Rejected);
    }
}

void Base::finishCloseRequest(bool signedIn)
{
    m_closePending = false;
    const CloseAction action = decideClose(CloseRequest {
        m_endingApplication, signedIn, TrayAvailability::isAvailable(), m_core.facts().os() });
    if (action == CloseAction::HideToTray) {
        QGuiApplication::setQuitOnLastWindowClosed(false);
        hide();
        emit closeRequestHandled(CloseOutcome::HiddenToTray);
        return;
    }
    QGuiApplication::setQuitOnLastWindowClosed(action == CloseAction::Quit);
    m_closeApproved = true;
    close();
    emit closeRequestHandled(CloseOutcome::Closed);
}

void Base::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (std::exchange(m_firstFrameDone, true))
        return;
    // What the pages show loads now, after this frame reaches the screen, not
    // inside it; their widgets wait until they are first shown.
    QTimer::singleShot(0, this, [this] { m_core.states().startFirstLoads(); });
}

void Base::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    for (const PushedScreen& pushed : std::as_const(m_pushed)) {
        if (pushed.screen)
            pushed.screen->setGeometry(rect());
    }
}

void Base::centreOnScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = geometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

} // namespace kestro
