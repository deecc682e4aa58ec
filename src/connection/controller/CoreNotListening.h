#pragma once

#include <QString>

#include <stdexcept>

namespace kestro {

// The core started but did not become a proxy for this device alone; it has
// been stopped and the system proxy was left as it was.
class CoreNotListening : public std::runtime_error
{
public:
    enum class Reason {
        NeverListened, // not on its ports within the deadline, or it ended first
        BeyondThisDevice, // it listened on an address other devices can reach
    };

    CoreNotListening(Reason reason, const QString& detail)
        : std::runtime_error(detail.toStdString())
        , m_reason(reason)
    {
    }

    Reason reason() const { return m_reason; }

private:
    Reason m_reason;
};

} // namespace kestro
