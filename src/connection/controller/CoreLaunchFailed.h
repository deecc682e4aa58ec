#pragma once

#include <QString>

#include <stdexcept>

namespace kestro {

// The core could not be started on this device at all: nothing runs, and
// the system proxy was left as it was. The user is told which part is
// missing; the detail is for the log.
class CoreLaunchFailed : public std::runtime_error
{
public:
    enum class Reason {
        CoreMissing, // the proxy core's program did not start (missing, not executable)
        TunnelProgramMissing, // the same for the tunnel mode's program
        NoPipe, // the client could not make the pipe the tunnel program speaks on
    };

    CoreLaunchFailed(Reason reason, const QString& detail)
        : std::runtime_error(detail.toStdString())
        , m_reason(reason)
    {
    }

    Reason reason() const { return m_reason; }

private:
    Reason m_reason;
};

} // namespace kestro
