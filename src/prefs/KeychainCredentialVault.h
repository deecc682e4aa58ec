#pragma once

#include "prefs/CredentialVault.h"

#include <chrono>

namespace kestro {

// The desktop's credential storage through QtKeychain: the login keychain on
// macOS, the credential manager on Windows, the secret service on Linux.
// Every operation gives up after `timeout`: a locked keyring with a display
// waits for a password prompt that may never be answered.
class KeychainCredentialVault final : public CredentialVault
{
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout { 3000 };

    explicit KeychainCredentialVault(QString service = QStringLiteral("kestro"),
                                     std::chrono::milliseconds timeout = kDefaultTimeout);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;

private:
    QString m_service;
    std::chrono::milliseconds m_timeout;
};

} // namespace kestro
