#pragma once

#include "platform/ProcessProbe.h"

#include <QString>

#include <stdexcept>

namespace kestro {

// The core was not started: another program listens on one of its ports.
// Two listeners on one port would split the traffic, or the core would fail.
class CorePortBusy : public std::runtime_error
{
public:
    CorePortBusy(quint16 port, PortListener listener)
        : std::runtime_error(QStringLiteral("port %1 is in use by %2")
                                 .arg(port)
                                 .arg(listener.describe().isEmpty()
                                          ? QStringLiteral("another program")
                                          : listener.describe())
                                 .toStdString())
        , m_port(port)
        , m_listener(std::move(listener))
    {
    }

    quint16 port() const { return m_port; }
    const PortListener& listener() const { return m_listener; }

private:
    quint16 m_port;
    PortListener m_listener;
};

} // namespace kestro
