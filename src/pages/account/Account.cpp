/*
 * Shows the user's account as a title bar with a menu, a card with the sign-in or email line, a
 * strip of selling points and a list of notices. AccountState holds the data: its userChanged
 * signal leads to showUser() and a reset of its notice model to rebuildNotices(), while the page's
 * buttons only send requests or open other pages. Both constructors end in build(), which creates
 * the widgets, connects the signals, fills in what is already known and then starts the first
 * load. Texts are set in retranslate(), which runs again on a language change.
 */
#include "pages/account/Account.h"

#include "account/AccountState.h"
#include "account/AccountText.h"
#include "account/NoticeListModel.h"
#include "core/AppCore.h"
#include "core/ScreenRelay.h"
#include "core/SessionStates.h"
#include "l10n/S.h"
#include "pages/RoutePaths.h"
#include "pages/account/NoticeEntry.h"
#include "pages/account/ReferralDialog.h"
#include "session/Session.h"
#include "session/Utils.h"
#include "shared/ScreenContext.h"
#include "widgets/AppShell.h"
#include "widgets/PressAccessible.h"
#include "widgets/Theme.h"
#include "widgets/TintedIcon.h"

#include <QClipboard>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestro {

namespace {

constexpr int kTitleBarHeight = 56;
constexpr int kSmallIcon = 18;
constexpr int kStripIcon = 28;

QIcon accountIcon(const char* name, int size, const QColor& colour)
{
    return tintedIcon(QStringLiteral(":/account/icons/%1.svg").arg(QLatin1String(name)), colour,
                      size);
}

// The bordered, rounded box around the account's lines.
class Card : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 1));
        // The pen is centred on the path, so half of its width would fall outside the widget and
        // be clipped. Moving the path in by 0.5 keeps the whole line inside and on pixel centres.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

// Makes a flat button with a small icon beside its text. The text stays empty here because
// retranslate() sets it; the caller gives the object name and the click handler, and may replace
// the font.
QToolButton* textButton(const QIcon& icon, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIcon(icon);
    button->setIconSize(QSize(kSmallIcon, kSmallIcon));
    button->setFont(customDarkTheme().font(customDarkTheme().body2));
    return button;
}

} // namespace

// m_hooks stays empty on this path, so routes go through the AppShell around the page and sign-out
// through Utils.
Account::Account(AppCore& core, QWidget* parent)
    : QWidget(parent)
    , m_config(BuildConfig::compiledIn())
    , m_state(&core.states().account())
{
    build(&core.screen());
}

// The page keeps a plain pointer to the state and uses it unchecked in its handlers, so the state
// must outlive the page.
Account::Account(AccountState& state, ScreenContext* context, Hooks hooks, BuildConfig config,
                 QWidget* parent)
    : QWidget(parent)
    , m_hooks(std::move(hooks))
    , m_config(std::move(config))
    , m_state(&state)
{
    build(context);
}

void Account::build(ScreenContext* context)
{
    setObjectName(QStringLiteral("account"));
    m_context = context;

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("account_content"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 8, 24, 16);
    column->setSpacing(16);
    // Both builders create their widget as a child of the page; adding it to this column moves it
    // into the scrolled content.
    column->addWidget(buildCard());
    column->addWidget(buildStrip());

    const Theme& theme = customDarkTheme();
    m_noticeHeading = new QLabel(content);
    m_noticeHeading->setObjectName(QStringLiteral("noticeHeading"));
    m_noticeHeading->setFont(theme.font(theme.subtitle1));
    column->addWidget(m_noticeHeading);
    m_noticeList = new QWidget(content);
    m_noticeList->setObjectName(QStringLiteral("notices"));
    m_noticeRows = new QVBoxLayout(m_noticeList);
    m_noticeRows->setContentsMargins(0, 0, 0, 0);
    m_noticeRows->setSpacing(6);
    column->addWidget(m_noticeList);
    column->addStretch(1);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With no sideways scrolling the content has to fit the width of the page, which is why the
    // longer labels wrap or give up their width.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildTitleBar());
    layout->addWidget(scroll, 1);

    connect(m_state, &AccountState::userChanged, this, &Account::showUser);
    connect(&m_state->notices(), &QAbstractItemModel::modelReset, this, &Account::rebuildNotices);
    // Needs every widget in place: it writes to the title bar, the card, the strip and the heading
    // without checking any of them, so all the build functions must have run.
    retranslate();
    // The state may have loaded long before this page is first shown.
    showUser();
    rebuildNotices();
    // Comes last, so that whatever the load changes, even at once, reaches a finished page through
    // the connections above.
    m_state->startFirstLoad();
}

QWidget* Account::buildTitleBar()
{
    const Theme& theme = customDarkTheme();
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("accountTitleBar"));
    bar->setFixedHeight(kTitleBarHeight);

    m_title = new QLabel(bar);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setFont(theme.font(theme.display6));

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("accountMenu"));
    // The entries are created without text; retranslate() names them.
    m_changePassword = m_menu->addAction(QString());
    m_signOut = m_menu->addAction(QString());
    // An entry a screen reader presses is triggered without the menu's own
    // click handling, which is what closes it.
    connect(m_menu, &QMenu::triggered, m_menu, &QMenu::hide);
    connect(m_changePassword, &QAction::triggered, this, [this] {
        // The hook goes first, then the shell that contains the page. With neither, the entry does
        // nothing.
        if (m_hooks.openRoute)
            m_hooks.openRoute(RoutePaths::changePassword, {});
        else if (AppShell* shell = AppShell::of(this))
            shell->push(RoutePaths::changePassword);
    });
    connect(m_signOut, &QAction::triggered, this, [this] {
        // No confirmation: the page turns signed-out when the event arrives.
        if (m_hooks.signOut)
            m_hooks.signOut();
        else
            Utils::logout();
    });

    m_menuButton = new QToolButton(bar);
    m_menuButton->setObjectName(QStringLiteral("accountMenuButton"));
    m_menuButton->setAutoRaise(true);
    m_menuButton->setCursor(Qt::PointingHandCursor);
    m_menuButton->setIcon(accountIcon("more_vert", 24, theme.icon));
    m_menuButton->setIconSize(QSize(24, 24));
    // A click opens the menu straight away; the button has no action of its own.
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setMenu(m_menu);
    // Qt's own interface ignores "ShowMenu" on an instant pop-up and opens
    // the menu for "Press" in a nested event loop, so the screen reader's
    // request waits until the menu closes. Both open it without waiting.
    PressAccessible::mark(
        m_menuButton,
        { .role = QAccessible::ButtonMenu,
          .actions = { QAccessibleActionInterface::showMenuAction(),
                       QAccessibleActionInterface::pressAction() },
          .run
          = [this] { m_menu->popup(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height()))); },
          .selected = {},
          .popup = m_menu });
    // The arrow a menu button draws would sit beside the dots.
    m_menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));

    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(24, 0, 16, 0);
    row->addWidget(m_title);
    row->addStretch(1);
    row->addWidget(m_menuButton);
    return bar;
}

QWidget* Account::buildCard()
{
    const Theme& theme = customDarkTheme();
    auto* card = new Card(this);
    card->setObjectName(QStringLiteral("accountCard"));

    m_signIn = textButton(accountIcon("arrow_forward_ios", kSmallIcon, theme.icon), card);
    m_signIn->setObjectName(QStringLiteral("signIn"));
    // Text first, arrow at its end.
    m_signIn->setLayoutDirection(Qt::RightToLeft);
    m_signIn->setFont(theme.font(theme.subtitle1));
    connect(m_signIn, &QToolButton::clicked, this, &Account::openSignIn);

    m_email = new QLabel(card);
    m_email->setObjectName(QStringLiteral("email"));
    m_email->setFont(theme.font(theme.subtitle1));
    // Shown literally, so that characters which look like markup in an address are not
    // interpreted.
    m_email->setTextFormat(Qt::PlainText);
    // The label's own width is ignored by the layout, so a long address cannot push the card wider
    // than the page.
    m_email->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    // Sign-in button and email share one place. The stack takes the height of the taller of the
    // two, so the card does not jump when the user signs in or out.
    m_firstLine = new QStackedWidget(card);
    m_firstLine->addWidget(m_signIn);
    m_firstLine->addWidget(m_email);
    m_firstLine->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_expiry = new QLabel(card);
    m_expiry->setObjectName(QStringLiteral("expiry"));
    m_expiry->setWordWrap(true);
    m_expiry->setTextFormat(Qt::PlainText);
    m_expiry->setFont(theme.font(theme.caption));

    m_refresh = new QToolButton(card);
    m_refresh->setObjectName(QStringLiteral("refreshAccount"));
    m_refresh->setAutoRaise(true);
    m_refresh->setCursor(Qt::PointingHandCursor);
    m_refresh->setIcon(accountIcon("refresh", kSmallIcon, theme.icon));
    m_refresh->setIconSize(QSize(kSmallIcon, kSmallIcon));
    // The handler touches no widget: the card changes only when the state reports userChanged.
    connect(m_refresh, &QToolButton::clicked, this, [this] { m_state->updateUserInfo(true); });

    auto* divider = new QFrame(card);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 60);"));

    m_support = textButton(accountIcon("support_agent", kSmallIcon, theme.icon), card);
    m_support->setObjectName(QStringLiteral("support"));
    connect(m_support, &QToolButton::clicked, this, &Account::openSupport);
    m_referral = textButton(accountIcon("local_fire_department", kSmallIcon, theme.icon), card);
    m_referral->setObjectName(QStringLiteral("referral"));
    connect(m_referral, &QToolButton::clicked, this, &Account::openReferral);

    auto* expiryRow = new QHBoxLayout;
    expiryRow->addWidget(m_expiry, 1);
    expiryRow->addWidget(m_refresh);

    auto* buttons = new QHBoxLayout;
    // Three equal stretches divide the spare width before, between and after the two buttons: 90
    // spare pixels become 30 in each place.
    buttons->addStretch(1);
    buttons->addWidget(m_support);
    buttons->addStretch(1);
    buttons->addWidget(m_referral);
    buttons->addStretch(1);

    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 12, 16, 8);
    column->setSpacing(6);
    column->addWidget(m_firstLine);
    column->addLayout(expiryRow);
    column->addWidget(divider);
    column->addLayout(buttons);
    return card;
}

QWidget* Account::buildStrip()
{
    const Theme& theme = customDarkTheme();
    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("sellingPoints"));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The order matters: retranslate() assigns its texts to these columns by position. An icon
    // added here needs a text at the same place there, or the lookup would run past the end of
    // that list.
    for (const char* icon : { "speed", "all_inclusive", "security", "devices" }) {
        auto* picture = new QLabel(strip);
        picture->setPixmap(
            accountIcon(icon, kStripIcon, theme.primaryIcon).pixmap(kStripIcon, kStripIcon));
        picture->setAlignment(Qt::AlignCenter);
        auto* label = new QLabel(strip);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setWordWrap(true);
        label->setFont(theme.font(theme.caption));
        m_stripLabels.append(label);
        auto* item = new QVBoxLayout;
        item->setSpacing(4);
        item->addWidget(picture);
        item->addWidget(label);
        // Equal stretch lets the columns share the width evenly, however long their labels are.
        row->addLayout(item, 1);
    }
    return strip;
}

// Copies the state's current user into the card and the menu button. It may be called at any time
// and as often as needed, since it works out everything from the state and remembers only whether
// the user was last shown as signed in.
void Account::showUser()
{
    const UserInfo& user = m_state->user();
    const bool signedIn = m_state->signedIn();
    // Only the step from signed in to signed out closes an open referral dialog, whose code and
    // link belong to the user who left. A call with the state unchanged, as after a language
    // change, leaves the dialog open. The old value must therefore be compared before it is
    // overwritten below.
    if (m_shownSignedIn && !signedIn && m_dialog)
        m_dialog->dismiss();
    m_shownSignedIn = signedIn;
    m_menuButton->setVisible(signedIn);
    m_refresh->setVisible(signedIn);
    // A user without an email gives an empty text instead of a failed access.
    m_email->setText(user.email.value_or(QString()));
    m_email->setAccessibleName(m_email->text());
    // The two branches are different widget classes with no common pointer type of their own;
    // casting one to the base class lets the other convert to it.
    m_firstLine->setCurrentWidget(signedIn ? static_cast<QWidget*>(m_email) : m_signIn);
    m_expiry->setText(AccountText::expiryLine(user));
    m_expiry->setAccessibleName(m_expiry->text());
}

void Account::rebuildNotices()
{
    // Taking an item out of the layout frees neither the item nor its widget, so both are deleted
    // here. The loop ends when takeAt() returns null, which on the first call, with no rows yet,
    // is at once.
    while (QLayoutItem* item = m_noticeRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const NoticeListModel& model = m_state->notices();
    // Rows are built anew in model order instead of being matched with the old ones. An empty
    // model leaves the heading with nothing under it.
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        m_noticeRows->addWidget(new NoticeEntry(index.data(NoticeListModel::TitleRole).toString(),
                                                index.data(NoticeListModel::HtmlRole).toString(),
                                                m_hooks.openUrl, m_noticeList));
    }
}

void Account::openSupport()
{
    WebLink::open(QUrl(m_config.chatPage), m_hooks.openUrl);
}

void Account::openSignIn()
{
    // The route may close after this page has been destroyed. The guarded pointer turns null in
    // that case and the callback does nothing, where a captured "this" would dangle.
    QPointer<Account> self(this);
    auto closed = [self] {
        if (self)
            self->m_state->signInClosed();
    };
    if (m_hooks.openRoute)
        m_hooks.openRoute(RoutePaths::signIn, closed);
    else if (AppShell* shell = AppShell::of(this))
        shell->push(RoutePaths::signIn, closed);
}

void Account::openReferral()
{
    // Figures that come after a sign-out never arrive: the state drops them.
    QCoro::connect(m_state->inviteCode(), this, [this](const std::optional<InviteCode>& referral) {
        // Each click sends its own request, so two quick clicks bring two answers. The first opens
        // the dialog and the second finds m_dialog set and stops here. An answer without figures
        // opens nothing.
        if (!referral || m_dialog)
            return;
        m_dialog = new ReferralDialog(*referral, this);
        // The dialog deletes itself after closing, so the finished handler has to clear m_dialog;
        // otherwise the pointer test above could not be relied on for the next click.
        m_dialog->setAttribute(Qt::WA_DeleteOnClose);
        // The reference is good only while this callback runs, but the user chooses later, so the
        // handler keeps its own copy.
        const InviteCode copy = *referral;
        connect(m_dialog, &QDialog::finished, this, [this, copy](int choice) {
            m_dialog = nullptr;
            QString text;
            // The dialog's result code carries the choice. Any code other than these two, such as
            // a plain close, leaves the clipboard as it was and shows no message.
            if (choice == ReferralDialog::CopyCode)
                text = copy.code.value_or(QString());
            else if (choice == ReferralDialog::CopyLink)
                text = copy.link.value_or(QString());
            else
                return;
            QGuiApplication::clipboard()->setText(text);
            if (m_context)
                m_context->showMessage(S::current().copy_successfully());
        });
        // Returns at once instead of waiting for an answer, so the finished handler is connected
        // beforehand.
        m_dialog->open();
    });
}

void Account::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void Account::retranslate()
{
    const S& s = S::current();
    m_title->setText(s.Account());
    m_title->setAccessibleName(s.Account());
    m_menuButton->setAccessibleName(s.More_options());
    m_menuButton->setToolTip(s.More_options());
    m_changePassword->setText(s.Change_password());
    m_signOut->setText(s.Sign_out());
    m_signIn->setText(s.Sign_in());
    m_signIn->setAccessibleName(s.Sign_in());
    m_refresh->setAccessibleName(s.refresh());
    m_refresh->setToolTip(s.refresh());
    m_support->setText(s.Contact_Customer_Service());
    m_support->setAccessibleName(s.Contact_Customer_Service());
    m_referral->setText(s.invite());
    m_referral->setAccessibleName(s.invite());
    // Same order as the icons in buildStrip(): "speed" gets the first text and "devices" the
    // fourth.
    const QStringList points { s.Unlimited_speed(), s.Unlimited_traffic(), s.privacy_security(),
                               s.Devices_3() };
    for (qsizetype i = 0; i < m_stripLabels.size(); ++i) {
        m_stripLabels[i]->setText(points.at(i));
        m_stripLabels[i]->setAccessibleName(points.at(i));
    }
    m_noticeHeading->setText(s.Notification());
    m_noticeHeading->setAccessibleName(s.Notification());
    // The expiry line is finished text from AccountText, not a label with a fixed string, so it
    // has to be produced again after the language changes.
    showUser();
}

} // namespace kestro
