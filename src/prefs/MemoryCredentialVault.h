#pragma once

#include "prefs/CredentialVault.h"

#include <QHash>

#include <memory>

namespace kestro {

class WaitRelay;

// A credential vault in memory, for tests. Answers come on a later turn of the
// event loop, like the real one. Several vaults may share one Storage to play
// the same vault across restarts of the store.
class MemoryCredentialVault final : public CredentialVault
{
public:
    struct Storage
    {
        QHash<QString, QString> entries;
        int reads = 0;
        int writes = 0;
        int removes = 0;
    };

    enum class Behaviour {
        Working,
        Failing, // every operation fails, as with no secret service at all
        Hanging, // no operation answers until the vault is destroyed
        // Operations wait until unlock(), then work: a keyring waiting for
        // the user to answer its unlock prompt.
        Locked,
    };

    explicit MemoryCredentialVault(std::shared_ptr<Storage> storage = std::make_shared<Storage>());
    // Operations still hanging finish then, as failures.
    ~MemoryCredentialVault() override;

    void setBehaviour(Behaviour behaviour);
    // Lets the operations waiting in the Locked behaviour answer, and the
    // later ones answer at once.
    void unlock();
    const std::shared_ptr<Storage>& storage() const;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;

private:
    // Waits like the chosen behaviour; false when the operation must fail.
    QCoro::Task<bool> answer();

    std::shared_ptr<Storage> m_storage;
    Behaviour m_behaviour = Behaviour::Working;
    std::shared_ptr<WaitRelay> m_release;
    std::shared_ptr<WaitRelay> m_unlocked;
    std::shared_ptr<bool> m_gone;
};

} // namespace kestro
