#pragma once

#include "platform/OsKind.h"

#include <QCoroTask>
#include <QString>

namespace kestro {

class CommandRunner;
class SystemFacts;

// "<account>'s <product>", the name the service lists the device under.
// Asking the system takes a few child processes, so a run asks once.
class DeviceName
{
public:
    // The name for this run: asked on first use, then reused.
    static QCoro::Task<QString> forThisRun(const SystemFacts& facts);
    // Asks the system every time. A part that cannot be obtained is empty.
    // `runner` must outlive the returned task.
    static QCoro::Task<QString> query(OsKind os, CommandRunner& runner);

    // The value of a "Label: value" line (sw_vers, lsb_release), or empty.
    static QString labelledValue(const QString& output, const QString& label);
    // WMI gives "DOMAIN\user"; the service wants only the user.
    static QString withoutDomain(const QString& userName);

    static void forgetForTesting();
};

} // namespace kestro
