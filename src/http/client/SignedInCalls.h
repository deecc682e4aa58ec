#pragma once

#include <QCoroTask>
#include <QtGlobal>

namespace kestro {

// What the HTTP client asks of whoever decides who is signed in. The session
// sits above the client (it signs in and refreshes the token through it), so
// the client reaches it through this interface: the session installs itself
// when it is made. Until then a stand-in answers from the stored login keys,
// in a period that never ends, with no token refresh to wait for.
class SignedInCalls
{
public:
    virtual ~SignedInCalls() = default;

    // The period a call asked now belongs to.
    virtual quint64 period() const = 0;
    // Still signed in, in the same period as `period`.
    virtual bool isCurrent(quint64 period) const = 0;
    // Signed in, after loading the preferences store.
    virtual QCoro::Task<bool> checkSignedIn() = 0;
    // Completes when no start-up token refresh is out (bounded).
    virtual QCoro::Task<> tokenSettled() = 0;
    // The service refused the stored token (already removed from the store).
    virtual void tokenRefused() = 0;

    // The installed one, or the stand-in.
    static SignedInCalls& current();
    // `calls` answers from now on; nullptr puts the stand-in back. Returns
    // the one installed before (nullptr for the stand-in).
    static SignedInCalls* install(SignedInCalls* calls);

    // Token and e-mail stored and the uid not stored as 0, in the loaded
    // store; false while none is loaded.
    static bool storeHoldsLogin();
};

} // namespace kestro
