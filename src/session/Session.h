#pragma once

#include "http/client/SignedInCalls.h"
#include "session/LoginKeys.h"
#include "shared/BuildConfig.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>

namespace kestro {

class PreferencesStore;
class ScreenContext;

// Who is signed in, for the whole process. The keys stay in the preferences
// store (a restart finds them there); what lives here is the period they
// belong to: every sign-in, sign-out and refused token starts a new one, and
// a call made for an earlier period is dropped when it answers (nothing
// stored, nothing shown), so a late answer cannot bring a signed-out account
// back.
//
// It also runs the start-up token refresh: the service may retire the stored
// token the moment it hands out a new one, so signed-in calls wait for that
// answer (bounded) instead of racing it with the old token.
class Session : public QObject, public SignedInCalls
{
    Q_OBJECT
    Q_PROPERTY(bool signedIn READ isSignedIn NOTIFY signedInChanged)
public:
    // How long a signed-in call waits for the start-up token refresh.
    static constexpr std::chrono::milliseconds kTokenRefreshWait { 5000 };

    // The process-wide session.
    static Session& instance();

    // Answers the HTTP client's questions from now on (SignedInCalls).
    explicit Session(QObject* parent = nullptr);
    ~Session() override;

    // Token and e-mail stored and the uid not stored as 0, read from the
    // loaded store; false while no store is loaded.
    bool isSignedIn() const;
    // The same after loading the store.
    QCoro::Task<bool> checkSignedIn() override;

    // The period now; compare with isCurrent() when an answer comes.
    quint64 period() const override { return m_period; }
    // Still signed in, in the same period as `period`.
    bool isCurrent(quint64 period) const override { return period == m_period && isSignedIn(); }

    // Ends the period at once (an answer arriving while the keys are written
    // belongs to no account), stores the keys, each persisted before the
    // next, then starts a new period and emits signedIn. Takes a copy: the
    // caller may be gone first.
    QCoro::Task<> signIn(LoginKeys keys);
    // Ends the period at once (so answers arriving during the removal are
    // dropped), removes what signing out clears, then emits signedOut.
    QCoro::Task<> signOut();
    // The service refused the token in use: the period ends without the
    // signed-out signal (the e-mail and uid stay until the next sign-in).
    void tokenRefused() override;

    // Starts the start-up token refresh (the start-up routine does, once a
    // run), unless one is out; messages go to `context`.
    void startTokenRefresh(ScreenContext* context,
                           const BuildConfig& config = BuildConfig::compiledIn());
    bool isRefreshingToken() const { return m_refreshing; }
    // Stores the token the start-up refresh brought, unless the period it was
    // asked in has ended meanwhile (a sign-out, a sign-in, a refused token):
    // the token is then another session's and is dropped. True when stored.
    QCoro::Task<bool> takeRefreshedToken(quint64 askedIn, QString token);
    // Completes when no token refresh is out, or after `limit`.
    QCoro::Task<> tokenSettled(std::chrono::milliseconds limit);
    QCoro::Task<> tokenSettled() override { return tokenSettled(kTokenRefreshWait); }
    // For the end of the process, when the event loop no longer runs on its
    // own: waits (at most `limit`) for a refresh still out and for the
    // token it brought to reach the credential storage.
    void finishTokenWorkNow(std::chrono::milliseconds limit);

    // Hears a token the credential storage handed over late (see
    // PreferencesStore::lateTokenTaken); once per store.
    void watch(PreferencesStore& store);

signals:
    void signedIn();
    void signedOut();
    void signedInChanged(bool signedIn);
    void tokenRefreshEnded();

private:
    void beginPeriod();
    void lateToken();
    QCoro::Task<> refreshToken(ScreenContext* context, BuildConfig config);

    SignedInCalls* m_installedBefore = nullptr;
    quint64 m_period = 0;
    bool m_refreshing = false;
};

} // namespace kestro
