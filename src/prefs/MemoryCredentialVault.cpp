/*
 * Plays a credential vault on a hash table, with answers that can be made to fail, hang or wait
 * for an unlock. Each operation first awaits answer(), which applies the chosen behaviour, and
 * touches the entries only when that gives true. The operations hold the storage and the relays by
 * shared pointer, so they can finish after the vault is destroyed.
 */
#include "prefs/MemoryCredentialVault.h"

#include "prefs/AsyncWait.h"

#include <QCoroTimer>

namespace kestro {

MemoryCredentialVault::MemoryCredentialVault(std::shared_ptr<Storage> storage)
    : m_storage(std::move(storage))
    , m_release(std::make_shared<WaitRelay>())
    , m_unlocked(std::make_shared<WaitRelay>())
    , m_gone(std::make_shared<bool>(false))
{
}

MemoryCredentialVault::~MemoryCredentialVault()
{
    *m_gone = true;
    // m_gone is already set here, so an operation waiting in Locked finds it true and fails
    // instead of passing for unlocked.
    Q_EMIT m_release->fired();
    Q_EMIT m_unlocked->fired();
}

void MemoryCredentialVault::unlock()
{
    // Failing and Hanging stay as they are. The signal is sent in any case, because operations
    // begun while Locked still wait for it even if the behaviour was changed since.
    if (m_behaviour == Behaviour::Locked)
        m_behaviour = Behaviour::Working;
    Q_EMIT m_unlocked->fired();
}

void MemoryCredentialVault::setBehaviour(Behaviour behaviour)
{
    m_behaviour = behaviour;
}

const std::shared_ptr<MemoryCredentialVault::Storage>& MemoryCredentialVault::storage() const
{
    return m_storage;
}

QCoro::Task<bool> MemoryCredentialVault::answer()
{
    // Copies first: the vault may be destroyed while we wait.
    const Behaviour behaviour = m_behaviour;
    const std::shared_ptr<WaitRelay> release = m_release;
    if (behaviour == Behaviour::Hanging) {
        co_await qCoro(release.get(), &WaitRelay::fired);
        co_return false;
    }
    if (behaviour == Behaviour::Locked) {
        const std::shared_ptr<WaitRelay> unlocked = m_unlocked;
        const std::shared_ptr<bool> gone = m_gone;
        co_await qCoro(unlocked.get(), &WaitRelay::fired);
        co_return !*gone;
    }
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_return behaviour == Behaviour::Working;
}

QCoro::Task<std::optional<QString>> MemoryCredentialVault::read(QString key)
{
    const auto storage = m_storage;
    // Counted before the answer, so failed and hanging reads count too; writes and removes count
    // only when they succeed.
    ++storage->reads;
    if (!co_await answer())
        co_return std::nullopt;
    const auto it = storage->entries.constFind(key);
    if (it == storage->entries.cend())
        co_return std::nullopt;
    co_return QString(*it); // a copy: QCoro moves from co_returned lvalues
}

QCoro::Task<bool> MemoryCredentialVault::write(QString key, QString value)
{
    const auto storage = m_storage;
    if (!co_await answer())
        co_return false;
    storage->entries.insert(key, value);
    ++storage->writes;
    co_return true;
}

QCoro::Task<bool> MemoryCredentialVault::remove(QString key)
{
    const auto storage = m_storage;
    if (!co_await answer())
        co_return false;
    storage->entries.remove(key);
    ++storage->removes;
    co_return true;
}

} // namespace kestro
