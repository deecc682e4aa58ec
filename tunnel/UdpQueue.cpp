/*
 * Hands datagrams between threads: a mutex guards the list, and an eventfd wakes the reader when
 * the list stops being empty.
 */
#include "UdpQueue.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace kvt {

UdpQueue::UdpQueue()
    : m_event(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

UdpQueue::~UdpQueue()
{
    if (m_event >= 0)
        close(m_event);
}

void UdpQueue::push(Datagram datagram)
{
    bool wake = false;
    {
        std::lock_guard guard(m_lock);
        if (m_waiting.size() >= kMaxQueued)
            return;
        wake = m_waiting.empty();
        m_waiting.push_back(std::move(datagram));
    }
    if (wake) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(m_event, &one, sizeof one);
    }
}

std::vector<UdpQueue::Datagram> UdpQueue::take()
{
    // The counter is cleared before the swap; the other way round, a push in between could lose
    // its wake-up and leave its datagram unread.
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(m_event, &count, sizeof count);
    std::vector<Datagram> taken;
    std::lock_guard guard(m_lock);
    taken.swap(m_waiting);
    return taken;
}

} // namespace kvt
