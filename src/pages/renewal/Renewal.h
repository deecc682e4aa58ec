#pragma once

#include "widgets/WebLink.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QNetworkAccessManager;
class QPushButton;

namespace kestro {

class AppCore;
class PaymentMethodDialog;
class PlanList;
class PlanTileFlow;
class Purchase;
class RenewalService;
class ScreenContext;
struct Plan;

// The Renewal page: the plans as tiles, the "Renewal" button that buys the
// chosen one through a payment method, and the purchase statement. The
// plans and the purchase are PlanList's and Purchase's; the page lays out,
// binds and opens what they ask for.
class Renewal : public QWidget
{
    Q_OBJECT
public:
    // What the page asks of the world outside it; empty members use the
    // system browser and the window's shell.
    struct Hooks
    {
        WebLink::Opener openUrl;
        std::function<void(const QString& route)> openRoute;
    };

    // The shipped page over the app core's plans and renewal service.
    explicit Renewal(AppCore& core, QWidget* parent = nullptr);
    // `plans` and `service` must outlive the page; the page loads the plans
    // at once. Icons are fetched through `iconNetwork` when given.
    Renewal(PlanList& plans, RenewalService& service, ScreenContext* context, Hooks hooks,
            QNetworkAccessManager* iconNetwork = nullptr, QWidget* parent = nullptr);
    ~Renewal() override;

    PlanList& plans() const { return *m_plans; }
    PlanTileFlow& tiles() const { return *m_tiles; }
    QPushButton& renewalButton() const { return *m_renew; }
    // The dialog opened last, while it is open.
    PaymentMethodDialog* methodDialog() const;

    // The "Renewal" button's action: buys the chosen plan.
    void renew();

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build(QNetworkAccessManager* iconNetwork);
    void rebuildTiles();
    void redrawMarks();
    void openMethods(const Plan& plan, const QList<struct PaymentMethod>& methods);
    void openLink(const QString& address);
    void fitTiles();
    void retranslate();

    std::unique_ptr<QNetworkAccessManager> m_ownedNetwork;
    RenewalService* m_service = nullptr;
    QPointer<ScreenContext> m_context;
    Hooks m_hooks;
    QNetworkAccessManager* m_iconNetwork = nullptr;
    PlanList* m_plans = nullptr;
    Purchase* m_purchase = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_heading = nullptr;
    PlanTileFlow* m_tiles = nullptr;
    QPushButton* m_renew = nullptr;
    QLabel* m_statement = nullptr;
    QPointer<PaymentMethodDialog> m_dialog;
};

} // namespace kestro
