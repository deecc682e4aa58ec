#pragma once

#include "platform/OsKind.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace kestro {

class CommandRunner;

// A program listening on a local port, as far as the system tells.
struct PortListener
{
    QString program; // empty when the system does not say
    qint64 pid = 0;

    // "v2ray (1234)", "v2ray", or empty when nothing is known.
    QString describe() const;
};

// What the operating system tells about other processes: enough to recognise
// a core an earlier run left behind, end it, and name who holds a port.
class ProcessProbe
{
public:
    virtual ~ProcessProbe() = default;

    // A text that changes when the pid is reused (the process's start time in
    // the system's own words); empty when no such process runs.
    virtual QCoro::Task<QString> startMark(qint64 pid) = 0;
    // Asks the process to end, waits a moment, then forces it.
    virtual QCoro::Task<> end(qint64 pid) = 0;
    // Who listens on a TCP port of this machine; empty when unknown.
    virtual QCoro::Task<PortListener> listenerOn(quint16 port) = 0;

    static std::unique_ptr<ProcessProbe> create(OsKind os, CommandRunner& runner);
};

} // namespace kestro
