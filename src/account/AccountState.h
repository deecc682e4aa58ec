#pragma once

#include "account/NoticeListModel.h"
#include "http/client/CachedRefresh.h"
#include "http/model/response/InviteCode.h"
#include "http/model/response/UserInfo.h"
#include "prefs/PreferencesSource.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <optional>

namespace kestro {

class AccountService;
class Session;
class ScreenContext;

// The account screen without its window: who is signed in and until when,
// the service's notices, and the referral figures.
class AccountState : public QObject
{
    Q_OBJECT
public:
    AccountState(AccountService& service, ScreenContext* context,
                 PreferencesSource preferences = {}, QObject* parent = nullptr);

    // The shown account; no e-mail means signed out.
    const UserInfo& user() const { return m_user; }
    bool signedIn() const { return m_user.email.has_value(); }
    NoticeListModel& notices() { return m_notices; }

    // The first load: the account when signed in, and the notices either
    // way, side by side. Completes when both are handled.
    QCoro::Task<> init();
    // The process's first load (init), once: the window starts it after
    // its first frame, or the page when it is shown before that. Later
    // loads are the page's and the session's refreshes.
    void startFirstLoad();
    // The account from the cache, then from the service; `showBusy` for a
    // refresh the user asked for.
    QCoro::Task<> updateUserInfo(bool showBusy = false);
    QCoro::Task<> initNotifications();
    // After the sign-in screen closed: refresh only if it signed someone in.
    QCoro::Task<> signInClosed();
    // The referral figures behind the busy indicator; nothing when the call
    // failed or the answer lacks the figures (the dialog then stays shut).
    QCoro::Task<std::optional<InviteCode>> inviteCode();

    // Refresh after each sign-in, signed-out look at sign-out; for the life
    // of this state.
    void followSignIn(Session& session);

signals:
    void userChanged();

private:
    bool m_firstLoadStarted = false;
    void showUser(const UserInfo& user);

    AccountService& m_service;
    QPointer<ScreenContext> m_context;
    UserInfo m_user;
    NoticeListModel m_notices;
    CachedRefresh<UserInfo> m_userRefresh;
    CachedRefresh<QList<Notice>> m_noticeRefresh;
};

} // namespace kestro
