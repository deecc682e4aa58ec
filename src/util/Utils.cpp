/*
 * Asynchronous helpers for choosing the API host, asking for or ending the sign-in, testing
 * connectivity and refreshing the token at start-up, plus a standalone AES decryption. The host
 * index and the token live in PreferencesStore: apiHost() reads the stored position and
 * nextApiHost() moves it on, both through ApiHosts, while islogin() and logout() hand over to
 * Session.
 */
#include "util/Utils.h"

#include "http/api/user/RestClient.h"
#include "http/client/APIClient.h"
#include "prefs/PreferencesStore.h"
#include "prefs/Settings.h"
#include "session/Session.h"
#include "shared/ScreenContext.h"
#include "util/ApiHosts.h"
#include "util/ConnectivityCheck.h"
#include "util/DebugLog.h"

#include <QPointer>

#include <openssl/evp.h>

#include <array>
#include <memory>

namespace kestro {

namespace {

// AES-128 has a key as long as its block, so this one size checks the key, the vector and the
// cipher length.
constexpr int kAesBlock = 16;

} // namespace

QCoro::Task<QString> Utils::apiHost(const BuildConfig& config)
{
    const BuildConfig hosts = config; // the caller's object may not outlive the wait
    PreferencesStore* store = co_await PreferencesStore::open();
    const std::optional<qint64> index = store->get(Settings::apiHostIndex);
    if (!index) {
        // Only in memory is enough for this run; the write reaches disk on its own.
        store->set(Settings::apiHostIndex, 0);
        co_return ApiHosts::entry(hosts, 0);
    }
    // An index outside the list stays stored as it is; entry() answers with entry 0.
    co_return ApiHosts::entry(hosts, *index);
}

// With three hosts, a stored 1 moves to 2 and a stored 2 wraps to 0. With nothing stored, it
// settles on entry 0 instead of skipping to 1.
QCoro::Task<QString> Utils::nextApiHost(const BuildConfig& config)
{
    const BuildConfig hosts = config;
    PreferencesStore* store = co_await PreferencesStore::open();
    const std::optional<qint64> index = store->get(Settings::apiHostIndex);
    if (!index) {
        store->set(Settings::apiHostIndex, 0);
        co_return ApiHosts::entry(hosts, 0);
    }
    const qint64 next = ApiHosts::next(hosts, *index);
    store->set(Settings::apiHostIndex, next);
    co_return ApiHosts::entry(hosts, next);
}

// Nothing means a step failed; an empty string is a valid result, from a single block that is all
// padding.
std::optional<QString> Utils::aesDecrpyt(const QString& base64, const QByteArray& key)
{
    if (key.size() != kAesBlock)
        return std::nullopt;
    for (const QChar c : base64) {
        if (c.unicode() > 0x7f) // toLatin1 would turn these into '?' silently
            return std::nullopt;
    }
    const auto decoded = QByteArray::fromBase64Encoding(
        base64.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QByteArray cipher = *decoded;
    // Padding adds 1 to 16 bytes, so a complete cipher text is at least one block and a whole
    // number of them.
    if (cipher.isEmpty() || cipher.size() % kAesBlock != 0)
        return std::nullopt;

    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                              &EVP_CIPHER_CTX_free);
    if (!ctx)
        return std::nullopt;
    const std::array<unsigned char, kAesBlock> iv {};
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()), iv.data())
        != 1) {
        return std::nullopt;
    }
    // One spare block, because EVP_DecryptUpdate may need room for a block more than its input.
    QByteArray plain(cipher.size() + kAesBlock, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    int written = 0;
    if (EVP_DecryptUpdate(ctx.get(), out, &written,
                          reinterpret_cast<const unsigned char*>(cipher.constData()),
                          static_cast<int>(cipher.size()))
        != 1) {
        return std::nullopt;
    }
    int tail = 0;
    // Fails on a padding that is not PKCS#7; a wrong key passes this now and
    // then, so callers still check what the text holds.
    if (EVP_DecryptFinal_ex(ctx.get(), out + written, &tail) != 1)
        return std::nullopt;
    // The last block is held back until its padding is checked, so both counts matter: 32 cipher
    // bytes with 5 of padding give 16 written and a tail of 11, 27 in all.
    plain.resize(written + tail);
    return QString::fromUtf8(plain);
}

QCoro::Task<bool> Utils::islogin()
{
    return Session::instance().checkSignedIn();
}

QCoro::Task<int> Utils::testConnection(const BuildConfig& config)
{
    const ConnectivityCheck check(QUrl(config.connectivityEndpoint));
    // Awaited here, not returned as a task, so that the local check lives until run() has ended.
    co_return co_await check.run();
}

QCoro::Task<> Utils::logout()
{
    return Session::instance().signOut();
}

QCoro::Task<> Utils::refreshTokenAtStartup(ScreenContext* context, const BuildConfig& config)
{
    // The screen may go away during a wait; QPointer then reads as null instead of dangling.
    const QPointer<ScreenContext> screen(context);
    const BuildConfig settings = config;
    try {
        RestClient client = co_await APIClient::create(screen, settings);
        const ResultUser answer = co_await client.isLogin();
        // Only an explicit true that comes with a token replaces the stored one; a missing result
        // counts like false and leaves the store untouched.
        if (answer.result != std::optional<bool>(true) || !answer.entities
            || !answer.entities->token) {
            co_return;
        }
        PreferencesStore* store = co_await PreferencesStore::open();
        co_await store->set(Settings::token, *answer.entities->token);
    } catch (const std::exception& error) {
        // The response handling has told the user already; nothing else to do.
        debugLog(lcHttp(),
                 QLatin1String("start-up token refresh ended: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace kestro
