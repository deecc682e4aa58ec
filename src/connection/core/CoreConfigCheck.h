#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace kestro {

// What the service's core configuration may not do before the core runs
// it: open a listener beyond this device, or let the far end reach into it.
// The core reads legacy and oddly spelt keys that a look at "inbounds"
// alone would miss; this reads the configuration the way the core does.
class CoreConfigCheck
{
public:
    // Thrown by require(): nothing was started.
    class Refused : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    // Why the core must not run the configuration; empty when it may. Text
    // the core cannot take as its configuration at all opens nothing and
    // passes (the core then fails to start, which is reported as such).
    static QString problem(const QByteArray& configuration);
    static void require(const QString& configuration);
};

} // namespace kestro
