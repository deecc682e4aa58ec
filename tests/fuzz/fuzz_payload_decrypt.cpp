// The decryption of encrypted service payloads: Base64 text from the answer,
// AES-128-CBC with a zero IV and PKCS#7 padding underneath. Every input is
// tried twice: as the Base64 text the service would send, and as a plaintext
// that is encrypted here and must come back exactly.
#include "FuzzSupport.h"

#include "session/Utils.h"

#include <openssl/evp.h>

#include <array>
#include <memory>

using namespace kestro;
using fuzz::require;

namespace {

const QByteArray kKey = QByteArrayLiteral("kestro-fuzz-key!");

// The service's side, written independently of the client's decryption.
QByteArray encrypt(const QByteArray& plain)
{
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                              &EVP_CIPHER_CTX_free);
    const std::array<unsigned char, 16> iv {};
    QByteArray cipher(plain.size() + 16, '\0');
    auto* out = reinterpret_cast<unsigned char*>(cipher.data());
    int written = 0;
    int tail = 0;
    const bool ok = ctx
        && EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr,
                              reinterpret_cast<const unsigned char*>(kKey.constData()), iv.data())
            == 1
        && EVP_EncryptUpdate(ctx.get(), out, &written,
                             reinterpret_cast<const unsigned char*>(plain.constData()),
                             static_cast<int>(plain.size()))
            == 1
        && EVP_EncryptFinal_ex(ctx.get(), out + written, &tail) == 1;
    require(ok, "the test's own encryption works");
    cipher.resize(written + tail);
    return cipher;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::silenceLogs();
    const QByteArray input = fuzz::bytesOf(data, size);

    // As the text of an answer's entities.
    const QString text = QString::fromUtf8(input);
    const std::optional<QString> plain = Utils::aesDecrpyt(text, kKey);
    if (plain) {
        const auto cipher = QByteArray::fromBase64Encoding(
            input, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
        require(static_cast<bool>(cipher), "only strict Base64 decrypts");
        require(!cipher.decoded.isEmpty() && cipher.decoded.size() % 16 == 0,
                "only whole blocks decrypt");
        // Encrypting the text again gives the same ciphertext, unless the
        // plaintext was not UTF-8 and had to be mended.
        require(encrypt(plain->toUtf8()) == cipher.decoded
                    || plain->contains(QChar::ReplacementCharacter),
                "a decrypted text encrypts back to its ciphertext");
    }
    require(!Utils::aesDecrpyt(text, kKey.left(15)), "a key of the wrong size decrypts nothing");

    // As a plaintext the service encrypted: every one comes back.
    const QString sent = QString::fromLatin1(encrypt(input).toBase64());
    const std::optional<QString> received = Utils::aesDecrpyt(sent, kKey);
    require(received.has_value(), "what the service encrypts decrypts");
    require(*received == QString::fromUtf8(input),
            "what the service encrypts comes back unchanged");
    return 0;
}
