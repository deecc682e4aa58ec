#include "connection/controller/AsyncSerial.h"

#include <QCoroSignal>

namespace kestro {

QCoro::Task<AsyncSerial::Turn> AsyncSerial::acquire()
{
    // Tickets keep the order of arrival even when several waiters wake on
    // the same release.
    const quint64 ticket = m_nextTicket++;
    while (m_busy || ticket != m_serving)
        co_await qCoro(this, &AsyncSerial::released);
    m_busy = true;
    co_return Turn(this);
}

void AsyncSerial::release()
{
    m_busy = false;
    ++m_serving;
    emit released();
}

} // namespace kestro
