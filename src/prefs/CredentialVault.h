#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace kestro {

// The operating system's store for secrets, reduced to what the preferences
// need. Operations may take long or never answer (a keyring waiting for a
// password prompt); callers bound their waits themselves.
class CredentialVault
{
public:
    virtual ~CredentialVault() = default;

    // The stored secret, or nullopt when there is none or it cannot be read.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // True once the secret is stored.
    virtual QCoro::Task<bool> write(QString key, QString value) = 0;
    // True once no secret is stored under the key (also when there was none).
    virtual QCoro::Task<bool> remove(QString key) = 0;

protected:
    CredentialVault() = default;
    CredentialVault(const CredentialVault&) = default;
    CredentialVault& operator=(const CredentialVault&) = default;
};

} // namespace kestro
