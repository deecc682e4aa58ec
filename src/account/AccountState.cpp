/*
 * Keeps the shown account and the notices for the account screen, and fetches the referral figures
 * on request. Two cached refreshes load the first two through AccountService and deliver them by
 * callback: the user to showUser, which stores it and emits userChanged, the notices straight to
 * their list model. followSignIn ties the user to the session, so a sign-in refreshes it and a
 * sign-out replaces it with an empty one.
 */
#include "account/AccountState.h"

#include "account/AccountService.h"
#include "prefs/Settings.h"
#include "session/Session.h"
#include "session/Utils.h"
#include "shared/BusyScope.h"
#include "shared/DebugLog.h"
#include "shared/ScreenContext.h"

#include <QCoroTask>

#include <exception>
#include <utility>

namespace kestro {

namespace {

std::function<void(const QString&)> logAs(const QString& what)
{
    // The text is captured by copy because the returned function outlives the call that built it.
    return [what](const QString& why) { debugLog(lcUi(), what + QStringLiteral(": ") + why); };
}

} // namespace

AccountState::AccountState(AccountService& service, ScreenContext* context,
                           PreferencesSource preferences, QObject* parent)
    : QObject(parent)
    , m_service(service)
    , m_context(context)
    , m_userRefresh({
          .cache = Settings::userInfo,
          .call = [this] { return m_service.userInfo(); },
          .show = [this](const UserInfo& user) { showUser(user); },
          .encode = [](const UserInfo& user) { return user.toCacheText(); },
          .shownWithoutCache = UserInfo {},
          .onlyWhenSignedIn = true,
          .failed = logAs(QStringLiteral("account")),
          .owner = this,
          .preferences = preferences,
      })
    , m_noticeRefresh({
          .cache = Settings::notifications,
          .call = [this] { return m_service.notifications(); },
          .show = [this](const QList<Notice>& notices) { m_notices.setNotices(notices); },
          .failed = logAs(QStringLiteral("notices")),
          .owner = this,
          .preferences = preferences,
      })
{
}

QCoro::Task<> AccountState::init()
{
    // The state may be destroyed while the sign-in check is awaited; the pointer lives in the
    // coroutine and is null by then, so members are touched only after testing it.
    QPointer<AccountState> self(this);
    const bool signedIn = co_await Utils::islogin();
    if (!self)
        co_return;
    // Tasks start when made: both refreshes are out before either is awaited.
    QCoro::Task<> notices = initNotifications();
    if (signedIn)
        co_await updateUserInfo();
    co_await std::move(notices);
}

void AccountState::startFirstLoad()
{
    // The flag is set before the load begins, so a second call returns even while the first load
    // is still running or after it failed.
    if (std::exchange(m_firstLoadStarted, true))
        return;
    init();
}

QCoro::Task<> AccountState::updateUserInfo(bool showBusy)
{
    return m_userRefresh.run(showBusy ? m_context.data() : nullptr);
}

QCoro::Task<> AccountState::initNotifications()
{
    return m_noticeRefresh.run();
}

QCoro::Task<> AccountState::signInClosed()
{
    QPointer<AccountState> self(this);
    // The order of the operands matters: self is tested after the wait, when the state may already
    // be gone.
    if (co_await Utils::islogin() && self)
        co_await updateUserInfo();
}

QCoro::Task<std::optional<InviteCode>> AccountState::inviteCode()
{
    BusyScope busy(m_context.data());
    // Read before the call so that a change during the wait shows: period 4 here and 5 at the
    // answer gives nothing.
    const quint64 period = Session::instance().period();
    try {
        const ResultInviteCode answer = co_await m_service.inviteCode();
        // Figures of an account signed out meanwhile open no dialog.
        if (Session::instance().period() != period)
            co_return std::nullopt;
        if (answer.code != 200 || !answer.entities)
            co_return std::nullopt;
        const InviteCode referral = *answer.entities;
        // This tests presence, not value: a figure of 0 still passes.
        if (!referral.invitedNumber || !referral.receivedTime)
            co_return std::nullopt;
        co_return referral;
    } catch (const std::exception& error) {
        debugLog(lcUi(), QStringLiteral("referral: ") + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

void AccountState::followSignIn(Session& session)
{
    // Each call of followSignIn adds new connections, so calling it twice for one session would
    // refresh twice per sign-in.
    connect(&session, &Session::signedIn, this, [this] { updateUserInfo(); });
    connect(&session, &Session::signedOut, this, [this] { showUser({}); });
}

void AccountState::showUser(const UserInfo& user)
{
    // Stored before the signal, so that a slot reading user() or signedIn() sees the new account.
    m_user = user;
    emit userChanged();
}

} // namespace kestro
