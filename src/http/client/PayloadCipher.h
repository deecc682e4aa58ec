#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace kestro {

// The service's encrypted answer payloads: Base64 of AES-128-CBC with a zero
// IV and PKCS#7 padding.
class PayloadCipher
{
public:
    // Empty when the text is not strict Base64, the ciphertext is not whole
    // blocks, the key is not 16 bytes or the padding is wrong. Malformed
    // UTF-8 in the plaintext becomes U+FFFD.
    static std::optional<QString> decrypt(const QString& base64, const QByteArray& key);
};

} // namespace kestro
