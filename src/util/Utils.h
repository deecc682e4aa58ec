#pragma once

#include "shared/BuildConfig.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

namespace kestro {

class ScreenContext;

// Small service-related helpers shared by the screens, start-up and the API
// client. Everything reads the process-wide preferences store.
class Utils
{
public:
    // The base URL the next client should use. A fresh installation starts at
    // entry 0 and has that index written.
    static QCoro::Task<QString> apiHost(const BuildConfig& config = BuildConfig::compiledIn());
    // Moves the stored index on (wrapping after the last entry) and returns the
    // new entry. Only the failover after a request without an answer calls it.
    static QCoro::Task<QString> nextApiHost(const BuildConfig& config = BuildConfig::compiledIn());

    // Decrypts an encrypted answer payload: Base64 of AES-128-CBC with a zero
    // IV and PKCS#7 padding. Empty when the text is not strict Base64, the
    // ciphertext is not whole blocks, the key is not 16 bytes or the padding
    // is wrong. Malformed UTF-8 in the plaintext becomes U+FFFD. The name's
    // spelling is the one the rest of the client calls.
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
    // fresh token it hands back; completes once that token is stored. The
    // session starts it once per run (Session::startTokenRefresh); never
    // throws.
    static QCoro::Task<> refreshTokenAtStartup(ScreenContext* context,
                                               const BuildConfig& config
                                               = BuildConfig::compiledIn());
};

} // namespace kestro
