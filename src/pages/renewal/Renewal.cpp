/*
 * Builds a page that shows plans as tiles and takes the chosen one through to its payment page.
 * The plan list drives the tiles: plansChanged rebuilds them, dataChanged rewrites their lines and
 * marks, and a tile click only hands its row to the list. The renew button starts an asynchronous
 * chain: renew() loads the payment methods, openMethods() offers them, and the method picked
 * places an order whose page is then opened. Both constructors end in build(), and the language
 * change handler shares retranslate() with it.
 */
#include "pages/renewal/Renewal.h"

#include "core/AppCore.h"
#include "core/ScreenRelay.h"
#include "core/SessionStates.h"
#include "l10n/S.h"
#include "pages/RoutePaths.h"
#include "pages/renewal/PaymentMethodDialog.h"
#include "pages/renewal/PlanTile.h"
#include "pages/renewal/PlanTileFlow.h"
#include "renewal/PlanList.h"
#include "renewal/Purchase.h"
#include "session/Session.h"
#include "widgets/AppShell.h"
#include "widgets/Theme.h"
#include "widgets/TitledScrollPage.h"

#include <QCoroTask>
#include <QEvent>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

namespace kestro {

namespace {

// The statement's blocks in the page's small grey print.
QString statementHtml()
{
    // Each catalogue's statement is one plain <div> (its tests hold it so);
    // replaced as text, it keeps the regular expression engine out of the
    // start-up, which builds this page.
    return S::current().Subscription_Statement_ios().replace(
        QStringLiteral("<div>"),
        QStringLiteral("<div style=\"color:#808080; padding:0px 15px 20px 15px;"
                       " font-size:10px\">"));
}

} // namespace

// m_hooks stays empty here, so links and routes take their default ways. The network manager for
// the icons is the page's own, while the other constructor borrows one.
Renewal::Renewal(AppCore& core, QWidget* parent)
    : QWidget(parent)
    , m_ownedNetwork(std::make_unique<QNetworkAccessManager>())
    , m_service(&core.states().renewalService())
    , m_context(&core.screen())
    , m_plans(&core.states().plans())
{
    build(m_ownedNetwork.get());
}

Renewal::Renewal(PlanList& plans, RenewalService& service, ScreenContext* context, Hooks hooks,
                 QNetworkAccessManager* iconNetwork, QWidget* parent)
    : QWidget(parent)
    , m_service(&service)
    , m_context(context)
    , m_hooks(std::move(hooks))
    , m_plans(&plans)
{
    build(iconNetwork);
}

Renewal::~Renewal() = default;

// Runs once, at the end of a constructor, because it reads m_service, m_context and m_plans. The
// order inside matters too: the widgets must exist before retranslate() and rebuildTiles() use
// them.
void Renewal::build(QNetworkAccessManager* iconNetwork)
{
    setObjectName(QStringLiteral("renewal"));
    m_iconNetwork = iconNetwork;
    const Theme& theme = customDarkTheme();
    // Owned by the page as its child, so it goes when the page does.
    m_purchase = new Purchase(*m_service, m_context.data(), {}, this);
    // The methods on offer were the signed-out account's.
    connect(&Session::instance(), &Session::signedOut, this, [this] {
        if (m_dialog)
            m_dialog->reject();
    });

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setFont(theme.font(theme.display6));

    auto* content = new QWidget;
    m_heading = new QLabel(content);
    m_heading->setObjectName(QStringLiteral("plans_heading"));
    m_heading->setFont(theme.font(theme.body1));
    m_tiles = new PlanTileFlow(content);
    m_tiles->setObjectName(QStringLiteral("plan_tiles"));
    m_renew = new QPushButton(content);
    m_renew->setObjectName(QStringLiteral("renewal_button"));
    applyButtonLook(*m_renew, ButtonLook::Filled);
    m_renew->setMinimumSize(301, 40);
    m_renew->setCursor(Qt::PointingHandCursor);
    m_renew->hide(); // until there is a plan to buy
    connect(m_renew, &QPushButton::clicked, this, &Renewal::renew);
    m_statement = new QLabel(content);
    m_statement->setObjectName(QStringLiteral("statement"));
    m_statement->setTextFormat(Qt::RichText);
    m_statement->setWordWrap(true);
    m_statement->setAlignment(Qt::AlignHCenter);
    // Links go through WebLink, never straight to the desktop.
    m_statement->setOpenExternalLinks(false);
    // Turning off external opening alone would leave nothing to click; these flags make links
    // usable by mouse and keyboard, and linkActivated then reports them.
    m_statement->setTextInteractionFlags(Qt::LinksAccessibleByMouse
                                         | Qt::LinksAccessibleByKeyboard);
    connect(m_statement, &QLabel::linkActivated, this, &Renewal::openLink);

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 8, 24, 16);
    column->setSpacing(15);
    column->addWidget(m_heading);
    column->addWidget(m_tiles);
    column->addSpacing(10);
    column->addWidget(m_renew, 0, Qt::AlignHCenter);
    column->addWidget(m_statement);
    column->addStretch(1);
    layOutTitledScrollPage(this, m_title, content);

    // Connected before startFirstLoad() below, so that changes the load reports reach the page.
    connect(m_plans, &PlanList::plansChanged, this, &Renewal::rebuildTiles);
    connect(&m_plans->model(), &QAbstractItemModel::dataChanged, this, &Renewal::redrawMarks);
    retranslate();
    // The plans may have loaded long before this page is first shown.
    rebuildTiles();
    m_plans->startFirstLoad();
}

// Replaces the tiles whenever the list of plans changes. The new tiles come without text or mark,
// so redrawMarks() has to follow.
void Renewal::rebuildTiles()
{
    const PlanListModel& model = m_plans->model();
    const QList<PlanTile*> tiles = m_tiles->resetTiles(model.rowCount());
    // The row number captured here stays right because a new list brings new tiles, and the
    // connections of the old ones go with them. The click does not mark the tile; the mark comes
    // back through the model's dataChanged.
    for (int row = 0; row < tiles.size(); ++row)
        connect(tiles.at(row), &PlanTile::clicked, this, [this, row] { m_plans->choose(row); });
    redrawMarks();
    m_renew->setVisible(model.rowCount() > 0);
    fitTiles();
}

void Renewal::redrawMarks()
{
    const PlanListModel& model = m_plans->model();
    const QList<PlanTile*>& tiles = m_tiles->tiles();
    // Stops at the shorter of the two, since only rebuildTiles() brings the number of tiles in
    // line with the model.
    for (int row = 0; row < tiles.size() && row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        tiles.at(row)->setLines(index.data(PlanListModel::PriceRole).toString(),
                                index.data(PlanListModel::TermRole).toString());
        tiles.at(row)->setChosen(index.data(PlanListModel::CheckedRole).toBool());
    }
}

PaymentMethodDialog* Renewal::methodDialog() const
{
    return m_dialog.data();
}

void Renewal::renew()
{
    // The plan is copied into the callback, so the order is for the plan chosen at the press, even
    // if another tile is picked while the methods load.
    const std::optional<Plan> plan = m_plans->selectedPlan();
    if (!plan)
        return;
    QCoro::connect(m_purchase->loadMethods(), this, [this, plan](Purchase::Methods methods) {
        switch (methods.outcome) {
        case Purchase::Methods::Outcome::SignedOut:
            // The hook goes first, then the shell around the page. With neither, nothing is
            // opened.
            if (m_hooks.openRoute)
                m_hooks.openRoute(RoutePaths::signIn);
            else if (AppShell* shell = AppShell::of(this))
                shell->push(RoutePaths::signIn);
            break;
        case Purchase::Methods::Outcome::Failed:
            break;
        case Purchase::Methods::Outcome::Ready:
            openMethods(*plan, methods.list);
            break;
        }
    });
}

void Renewal::openMethods(const Plan& plan, const QList<PaymentMethod>& methods)
{
    // The parent is the top-level window, not the page, so the dialog belongs to the whole window.
    auto* dialog = new PaymentMethodDialog(methods, window(), m_iconNetwork);
    m_dialog = dialog;
    // Copied out because the plan is a reference for this call only, while a method is chosen
    // later.
    const qint64 pid = plan.pid.value_or(0);
    connect(dialog, &PaymentMethodDialog::methodChosen, this,
            [this, dialog, pid](const QString& pm) {
                // Turns null if the dialog is deleted while the order is under way, which the
                // callback checks before closing it.
                const QPointer<PaymentMethodDialog> chosenIn(dialog);
                // The page awaits the order, not the dialog: any press on the window
                // closes and deletes the dialog, and the order the service created
                // must still reach its payment page.
                QCoro::connect(m_purchase->placeOrder(pid, pm), this,
                               [this, chosenIn](const std::optional<QUrl>& page) {
                                   if (!page)
                                       return; // an open dialog stays for another try
                                   if (chosenIn)
                                       chosenIn->accept();
                                   WebLink::open(*page, m_hooks.openUrl);
                               });
            });
    dialog->show();
}

void Renewal::openLink(const QString& address)
{
    WebLink::open(QUrl(address), m_hooks.openUrl);
}

void Renewal::fitTiles()
{
    // Measured on the window, not on the page: a window 1000 wide gives tiles of 200, and one
    // narrower than 480 keeps them at 96.
    m_tiles->setTileSide(qMax(96, window()->width() / 5));
}

void Renewal::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitTiles();
}

void Renewal::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

// Sets the texts both at first build and on a language change. Accessible names are set along with
// them, so that the spoken names do not stay in the former language.
void Renewal::retranslate()
{
    const S& s = S::current();
    m_title->setText(s.Renewal());
    m_title->setAccessibleName(m_title->text());
    m_heading->setText(s.Plans());
    m_heading->setAccessibleName(m_heading->text());
    m_renew->setText(s.Renewal());
    m_renew->setAccessibleName(m_renew->text());
    m_statement->setText(statementHtml());
    // Screen readers get the statement's words without its tags and styling.
    m_statement->setAccessibleName(
        QTextDocumentFragment::fromHtml(m_statement->text()).toPlainText());
    // The tile lines come from the model, so it has to change language too; redrawMarks() copies
    // them over on its dataChanged.
    m_plans->model().retranslate();
}

} // namespace kestro
