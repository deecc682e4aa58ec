/*
 * Decodes Base64 text and decrypts it with OpenSSL in one go, returning empty at the first step
 * that fails. The checks on key and ciphertext come before the cipher context is created.
 */
#include "http/client/PayloadCipher.h"

#include <openssl/evp.h>

#include <array>
#include <memory>

namespace kestro {

namespace {

constexpr int kAesBlock = 16;

} // namespace

std::optional<QString> PayloadCipher::decrypt(const QString& base64, const QByteArray& key)
{
    // OpenSSL is handed a bare pointer and reads 16 bytes from it, so a shorter key would be read
    // past its end.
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
    // PKCS#7 pads even an empty plaintext to a full block, so valid ciphertext has at least 16
    // bytes.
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
    QByteArray plain(cipher.size() + kAesBlock, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    int written = 0;
    if (EVP_DecryptUpdate(ctx.get(), out, &written,
                          reinterpret_cast<const unsigned char*>(cipher.constData()),
                          static_cast<int>(cipher.size()))
        != 1) {
        return std::nullopt;
    }
    // The update call holds back the last block until its padding is checked: 32 bytes of
    // ciphertext give written = 16, and the final call adds 0 to 15 more.
    int tail = 0;
    // Fails on a padding that is not PKCS#7; a wrong key passes this now and
    // then, so callers still check what the text holds.
    if (EVP_DecryptFinal_ex(ctx.get(), out + written, &tail) != 1)
        return std::nullopt;
    plain.resize(written + tail);
    return QString::fromUtf8(plain);
}

} // namespace kestro
