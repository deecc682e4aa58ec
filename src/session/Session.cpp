#include "session/Session.h"

#include "prefs/PreferencesStore.h"
#include "prefs/Settings.h"
#include "session/Utils.h"
#include "shared/DebugLog.h"
#include "shared/ScreenContext.h"

#include <QCoroSignal>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

namespace kestro {

Session& Session::instance()
{
    static Session session;
    return session;
}

Session::Session(QObject* parent)
    : QObject(parent)
    , m_installedBefore(SignedInCalls::install(this))
{
}

Session::~Session()
{
    // A session made for a while (a test's) hands the client back to the one
    // it replaced, not to the stand-in.
    if (&SignedInCalls::current() == this)
        SignedInCalls::install(m_installedBefore);
}

bool Session::isSignedIn() const
{
    return storeHoldsLogin();
}

QCoro::Task<bool> Session::checkSignedIn()
{
    PreferencesStore* store = co_await PreferencesStore::open();
    watch(*store);
    co_return isSignedIn();
}

QCoro::Task<> Session::signIn(LoginKeys keys)
{
    beginPeriod();
    PreferencesStore* store = co_await PreferencesStore::open();
    watch(*store);
    co_await store->set(Settings::email, keys.email);
    co_await store->set(Settings::token, keys.token);
    co_await store->set(Settings::uid, keys.uid);
    co_await store->set(Settings::expiredAt, keys.expiredAt);
    beginPeriod();
    emit signedIn();
    emit signedInChanged(true);
}

QCoro::Task<> Session::signOut()
{
    // Before the removal, not after: an answer arriving while the keys go
    // must already find its period over.
    beginPeriod();
    PreferencesStore* store = co_await PreferencesStore::open();
    // Waited for, so that a listener woken by the signal finds every key gone.
    co_await store->removeSignedInState();
    emit signedOut();
    emit signedInChanged(false);
}

void Session::tokenRefused()
{
    beginPeriod();
    emit signedInChanged(false);
}

void Session::beginPeriod()
{
    ++m_period;
}

void Session::watch(PreferencesStore& store)
{
    connect(&store, &PreferencesStore::lateTokenTaken, this, &Session::lateToken,
            Qt::UniqueConnection);
}

void Session::lateToken()
{
    if (!isSignedIn())
        return;
    debugLog(lcPrefs(), QStringLiteral("session: the login token arrived late; signed in"));
    beginPeriod();
    emit signedIn();
    emit signedInChanged(true);
}

void Session::startTokenRefresh(ScreenContext* context, const BuildConfig& config)
{
    if (m_refreshing)
        return;
    m_refreshing = true;
    refreshToken(context, config);
}

QCoro::Task<> Session::refreshToken(ScreenContext* context, BuildConfig config)
{
    // The session lives as long as the process: `this` stays valid.
    const QPointer<ScreenContext> screen(context);
    co_await Utils::refreshTokenAtStartup(screen.data(), config);
    m_refreshing = false;
    emit tokenRefreshEnded();
}

QCoro::Task<bool> Session::takeRefreshedToken(quint64 askedIn, QString token)
{
    // Opened before the check, so nothing runs between the check and the write
    // that a sign-out or sign-in could slip into.
    PreferencesStore* store = co_await PreferencesStore::open();
    if (!isCurrent(askedIn)) {
        debugLog(lcHttp(),
                 QStringLiteral("start-up token refresh answered after its session "
                                "ended; its token is dropped"));
        co_return false;
    }
    co_await store->set(Settings::token, token);
    co_return true;
}

QCoro::Task<> Session::tokenSettled(std::chrono::milliseconds limit)
{
    if (!m_refreshing)
        co_return;
    co_await qCoro(this, &Session::tokenRefreshEnded, limit);
}

void Session::finishTokenWorkNow(std::chrono::milliseconds limit)
{
    if (!m_refreshing)
        return;
    debugLog(lcApp(), QStringLiteral("waiting for the token refresh before the client ends"));
    QEventLoop loop;
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    connect(this, &Session::tokenRefreshEnded, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace kestro
