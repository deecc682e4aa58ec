/*
 * Lays out the home page and ties its widgets to the connection state. User actions go out to
 * HomeActions or to the mode, and the widgets change when the connection, the line list or the
 * mode signals back. Both constructors end in build(), which creates the widgets, connects them
 * and then fills in the texts through retranslate(). A language change runs that last step again.
 */
#include "pages/home/Home.h"

#include "connection/Connection.h"
#include "core/AppCore.h"
#include "core/ScreenRelay.h"
#include "l10n/S.h"
#include "pages/RoutePaths.h"
#include "pages/home/ConnectButton.h"
#include "pages/home/HomeIcons.h"
#include "pages/home/LinePickerPanel.h"
#include "pages/home/LineSelectorButton.h"
#include "pages/home/ManualProxyBanner.h"
#include "widgets/AppShell.h"
#include "widgets/Theme.h"

#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QSvgRenderer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestro {

namespace {

constexpr int kTitleBarHeight = 56;
constexpr int kNetworkIconSize = 16;
constexpr int kTitleClusterGap = 20;
constexpr int kSelectorToButtonGap = 30;
constexpr int kBackgroundInset = 80;
constexpr double kBackgroundOpacity = 0.9;

} // namespace

Home::Home(AppCore& core, QWidget* parent)
    : QWidget(parent)
    , m_state(&core.connection())
{
    // The core's screen reports through whichever window is open.
    ScreenContext* context = &core.screen();
    HomeActions::Hooks hooks;
    // The shell is looked up at the time of the call, because the page may not be inside one yet
    // while it is constructed.
    hooks.openSignIn = [this] {
        if (AppShell* shell = AppShell::of(this))
            shell->push(RoutePaths::signIn);
    };
    build(context, std::move(hooks), core.preferences());
}

// Takes the connection, context and hooks from the caller instead of the core. The page keeps only
// a pointer to `state`, which must outlive it.
Home::Home(Connection& state, ScreenContext* context, HomeActions::Hooks hooks, QWidget* parent,
           PreferencesSource preferences)
    : QWidget(parent)
    , m_state(&state)
{
    build(context, std::move(hooks), std::move(preferences));
}

Home::~Home()
{
    // The picker goes first: it shows the line list, which outlives it.
    delete m_picker;
}

// The order matters: the title bar and body create the widgets that the connections below use, and
// retranslate() needs them all.
void Home::build(ScreenContext* context, HomeActions::Hooks hooks, PreferencesSource preferences)
{
    setObjectName(QStringLiteral("home"));
    m_actions = new HomeActions(*m_state, context, std::move(hooks), this);
    m_background = new QSvgRenderer(QStringLiteral(":/home/background.svg"), this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildTitleBar());
    ManualProxyNotice notice(std::move(preferences), [](const QString& text) {
        QGuiApplication::clipboard()->setText(text);
    });
    m_manualProxy = new ManualProxyBanner(std::move(notice), context, this);
    auto* bannerRow = new QVBoxLayout;
    bannerRow->setContentsMargins(16, 12, 16, 0);
    bannerRow->addWidget(m_manualProxy);
    column->addLayout(bannerRow);
    column->addWidget(buildBody(), 1);

    // Not part of the column: it lies over the whole page, and resizeEvent() gives it its size.
    // Being created after the other children, it is stacked above them.
    m_picker = new LinePickerPanel(m_state->lines(), context, this);

    ConnectionController& connection = m_state->controller();
    // The signal reports only later changes, so the state at this moment is handed over once by
    // hand.
    m_connect->setState(connection.state());
    connect(&connection, &ConnectionController::stateChanged, m_connect, &ConnectButton::setState);
    connect(m_connect, &ConnectButton::clicked, m_actions, &HomeActions::tapConnect);
    connect(&m_state->launcher(), &CoreLauncher::systemProxyNotFollowed, m_manualProxy,
            [this] { m_manualProxy->offer(); });
    connect(m_lineSelector, &LineSelectorButton::clicked, m_actions, &HomeActions::chooseLine);
    connect(m_networkCheck, &QToolButton::clicked, m_actions, &HomeActions::checkNetwork);
    connect(m_actions, &HomeActions::pickerRequested, m_picker, &LinePickerPanel::openPanel);
    connect(&m_state->lines(), &LineList::selectionChanged, this, &Home::showSelection);
    connect(&m_state->mode(), &ConnectionMode::changed, this, &Home::showMode);
    // activated comes only from a choice by the user, not from setCurrentIndex(), so showing the
    // mode cannot set it again. The item's data is passed on, because its text depends on the
    // language.
    connect(m_mode, &QComboBox::activated, this, [this](int index) {
        m_state->mode().selectConnectionMode(m_mode->itemData(index).toString());
    });

    retranslate();
}

QWidget* Home::buildTitleBar()
{
    const Theme& theme = customDarkTheme();
    m_titleBar = new QWidget(this);
    m_titleBar->setObjectName(QStringLiteral("homeTitleBar"));
    m_titleBar->setFixedHeight(kTitleBarHeight);

    m_title = new QLabel(m_titleBar);
    QFont titleFont = theme.font(theme.display6);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);

    m_networkCheck = new QToolButton(m_titleBar);
    m_networkCheck->setObjectName(QStringLiteral("networkCheck"));
    m_networkCheck->setAutoRaise(true);
    m_networkCheck->setCursor(Qt::PointingHandCursor);
    m_networkCheck->setIcon(HomeIcons::icon(HomeIcons::NetworkCheck, kNetworkIconSize, theme.icon));
    m_networkCheck->setIconSize(QSize(kNetworkIconSize, kNetworkIconSize));

    m_mode = new QComboBox(m_titleBar);
    m_mode->setObjectName(QStringLiteral("connectionMode"));
    m_mode->setFrame(false);
    m_mode->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    auto* cluster = new QHBoxLayout;
    cluster->setSpacing(0);
    cluster->addWidget(m_networkCheck);
    cluster->addSpacing(kTitleClusterGap);
    cluster->addWidget(m_mode);

    // Title and cluster share one cell, so the title stays centred on the bar.
    auto* grid = new QGridLayout(m_titleBar);
    grid->setContentsMargins(16, 0, 16, 0);
    grid->addWidget(m_title, 0, 0, Qt::AlignCenter);
    // In the same cell as the title but aligned to the right. In a column of its own it would push
    // the title off centre by half its width.
    grid->addLayout(cluster, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    return m_titleBar;
}

QWidget* Home::buildBody()
{
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("homeBody"));
    m_lineSelector = new LineSelectorButton(m_body);
    m_connect = new ConnectButton(m_body);

    auto* column = new QVBoxLayout(m_body);
    column->addStretch(1);
    column->addWidget(m_lineSelector, 0, Qt::AlignHCenter);
    // The button's widget includes the room its glow grows into.
    column->addSpacing(kSelectorToButtonGap
                       - (ConnectButton::kGlowRadius - ConnectButton::kDiameter / 2));
    // The spacing added above is 30 - (100 - 75) = 5, besides the layout's own. The remaining 25
    // up to the disc lies inside the button's widget. A change to the glow radius is thus evened
    // out by itself.
    column->addWidget(m_connect, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return m_body;
}

void Home::showSelection()
{
    // With no line selected, the button shows the prompt to choose one in place of a name.
    const auto& selected = m_state->lines().selected();
    m_lineSelector->setLabel(selected ? selected->name : S::current().select_line());
    // Showing a line's name, the button must still say what it does.
    m_lineSelector->setAccessibleDescription(S::current().select_line());
}

void Home::showMode()
{
    // findData() gives -1 for a value that is not in the list; qMax below turns that into 0, the
    // Auto entry.
    const int index = m_mode->findData(m_state->mode().value());
    {
        // Keeps the box silent while code moves it, so that only the user's own choice is heard.
        const QSignalBlocker blocker(m_mode);
        m_mode->setCurrentIndex(qMax(0, index));
    }
    // Read from the box after the index is set, so that it names the mode now shown.
    m_mode->setAccessibleName(m_mode->currentText());
}

void Home::retranslate()
{
    const S& s = S::current();
    m_title->setText(s.app_name());
    m_title->setAccessibleName(s.app_name());
    const QString networkCheck = s.network_check();
    m_networkCheck->setAccessibleName(networkCheck);
    m_networkCheck->setToolTip(networkCheck);
    {
        // Clearing and refilling moves the current index, to -1 and then to 0, which would
        // otherwise be signalled as changes.
        const QSignalBlocker blocker(m_mode);
        m_mode->clear();
        // The second argument is the stored value that showMode() searches for and a choice passes
        // on; it stays the same in each language.
        m_mode->addItem(s.Auto(), ConnectionMode::kAuto);
        m_mode->addItem(s.Global(), ConnectionMode::kGlobal);
    }
    // Needed after the refill, which has lost the selection and left the box on its first entry.
    showMode();
    showSelection();
    m_connect->retranslate();
}

void Home::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void Home::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), customDarkTheme().pageBackground);
    // The title bar's slight elevation.
    const int barBottom = m_titleBar->geometry().bottom() + 1;
    // bottom() is the last row inside the bar, hence the + 1 above: a bar of 56 at the top ends at
    // row 55, and the strip covers rows 56 and 57.
    painter.fillRect(QRect(0, barBottom, width(), 2), QColor(0, 0, 0, 40));

    const QRect body = m_body->geometry();
    // The width follows the body less 80 on each side, the height two thirds of the whole page. A
    // body of 400 on a page of 600 gives a box of 240 by 400.
    const QRectF box(body.left() + kBackgroundInset, body.top() + kBackgroundInset,
                     body.width() - 2 * kBackgroundInset, height() / 1.5);
    // A body 160 wide or less leaves no width between the insets, and the picture is then left
    // out.
    if (box.width() > 0 && box.height() > 0) {
        painter.setOpacity(kBackgroundOpacity);
        m_background->render(&painter, box);
    }
}

void Home::resizeEvent(QResizeEvent* event)
{
    // No layout manages the picker, so without this it would keep its old size when the window
    // changes.
    m_picker->setGeometry(rect());
    QWidget::resizeEvent(event);
}

} // namespace kestro
