#pragma once

#include "shared/BuildConfig.h"
#include "widgets/WebLink.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace kestro {

class AccountState;
class AppCore;
class ReferralDialog;
class ScreenContext;

// The account page: who is signed in and until when, support and referral,
// the service's selling points and its notices. AccountState holds the
// logic; the page lays it out and forwards clicks.
class Account : public QWidget
{
    Q_OBJECT
public:
    // What the page asks of the world outside it; empty members use the
    // window's routes, the system browser and Utils::logout.
    struct Hooks
    {
        std::function<void(const QString& route, std::function<void()> onClosed)> openRoute;
        WebLink::Opener openUrl;
        std::function<void()> signOut;
    };

    // The shipped page over the app core's account state, reporting through
    // the window.
    explicit Account(AppCore& core, QWidget* parent = nullptr);
    // Over `state`, which outlives the page and follows the session (its
    // owner wires it); the page loads it at once.
    Account(AccountState& state, ScreenContext* context, Hooks hooks,
            BuildConfig config = BuildConfig::compiledIn(), QWidget* parent = nullptr);

    AccountState& state() const { return *m_state; }
    QToolButton& menuButton() const { return *m_menuButton; }
    QMenu& menu() const { return *m_menu; }
    QToolButton& signInButton() const { return *m_signIn; }
    QLabel& emailLabel() const { return *m_email; }
    QLabel& expiryLabel() const { return *m_expiry; }
    QToolButton& refreshButton() const { return *m_refresh; }
    QToolButton& supportButton() const { return *m_support; }
    QToolButton& referralButton() const { return *m_referral; }
    QWidget& noticeList() const { return *m_noticeList; }
    // The referral dialog while it is open.
    ReferralDialog* referralDialog() const { return m_dialog; }

    // The buttons' actions, also for tests.
    void openSupport();
    void openReferral();
    void openSignIn();

protected:
    void changeEvent(QEvent* event) override;

private:
    void build(ScreenContext* context);
    QWidget* buildTitleBar();
    QWidget* buildCard();
    QWidget* buildStrip();
    void showUser();
    void rebuildNotices();
    void retranslate();

    Hooks m_hooks;
    BuildConfig m_config;
    ScreenContext* m_context = nullptr;
    AccountState* m_state = nullptr;
    QLabel* m_title = nullptr;
    QToolButton* m_menuButton = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_changePassword = nullptr;
    QAction* m_signOut = nullptr;
    QStackedWidget* m_firstLine = nullptr;
    QToolButton* m_signIn = nullptr;
    QLabel* m_email = nullptr;
    QLabel* m_expiry = nullptr;
    QToolButton* m_refresh = nullptr;
    QToolButton* m_support = nullptr;
    QToolButton* m_referral = nullptr;
    QList<QLabel*> m_stripLabels;
    QLabel* m_noticeHeading = nullptr;
    QWidget* m_noticeList = nullptr;
    QVBoxLayout* m_noticeRows = nullptr;
    ReferralDialog* m_dialog = nullptr;
    bool m_shownSignedIn = false;
};

} // namespace kestro
