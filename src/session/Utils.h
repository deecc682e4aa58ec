#pragma once

#include "shared/BuildConfig.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

namespace kestro {

class ScreenContext;

// The helpers by the names the rest of the client calls them. Each is a door
// to the part that owns it: the host list and the payload cipher belong to
// the HTTP client, the sign-in check and the sign-out to the Session, the
// network check to ConnectivityCheck.
class Utils
{
public:
    // ApiHosts::current.
    static QCoro::Task<QString> apiHost(const BuildConfig& config = BuildConfig::compiledIn());
    // ApiHosts::advance.
    static QCoro::Task<QString> nextApiHost(const BuildConfig& config = BuildConfig::compiledIn());

    // PayloadCipher::decrypt. The name's spelling is the one the rest of the
    // client calls.
    static std::optional<QString> aesDecrpyt(const QString& base64, const QByteArray& key);

    // Signed in: token and e-mail stored and the uid not stored as 0. The
    // session's answer (Session::checkSignedIn).
    static QCoro::Task<bool> islogin();
    // Local sign-out: drops the login keys and cached account data, then
    // tells the rest of the client through Session::signedOut.
    static QCoro::Task<> logout();

    // The home screen's network check against the configured connectivity
    // endpoint: milliseconds to the answer, or -1 (see ConnectivityCheck).
    static QCoro::Task<int> testConnection(const BuildConfig& config = BuildConfig::compiledIn());

    // Asks the service whether the stored login is still good and takes the
    // fresh token it hands back; completes once that token is stored, or
    // dropped because the session it was asked for has ended. The
    // session starts it once per run (Session::startTokenRefresh); never
    // throws.
    static QCoro::Task<> refreshTokenAtStartup(ScreenContext* context,
                                               const BuildConfig& config
                                               = BuildConfig::compiledIn());
};

} // namespace kestro
