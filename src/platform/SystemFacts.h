#pragma once

#include "platform/OsKind.h"

#include <QString>

#include <chrono>

namespace kestro {

class CommandRunner;

// Facts about the machine the client asks the platform for. Start-up and the
// request decoration read them through this seam so tests can pin them.
class SystemFacts
{
public:
    virtual ~SystemFacts() = default;

    virtual OsKind os() const = 0;
    // The first preferred interface language as a BCP 47 tag ("zh-Hant-TW").
    virtual QString preferredLanguageTag() const = 0;
    // A stable per-machine identifier; empty when the platform has none.
    virtual QString machineId() const = 0;
    // The operating system's version text as the runtime reports it.
    virtual QString osVersion() const = 0;
    // Wall-clock time since the Unix epoch.
    virtual std::chrono::microseconds now() const = 0;
    // The client's build number, as the application metadata gives it.
    virtual QString buildNumber() const = 0;
    // Runs operating-system commands for everything that asks the system a question.
    virtual CommandRunner& commandRunner() const = 0;
    // The desktop the session says it runs, as the colon-separated list of
    // XDG_CURRENT_DESKTOP ("KDE", "ubuntu:GNOME"); empty when it says none.
    virtual QString currentDesktop() const = 0;
    // Whether a program of that name can be found to run.
    virtual bool hasProgram(const QString& name) const = 0;

    // The real machine, unless a test installed another.
    static const SystemFacts& current();
    // Tests only; pass nullptr to restore the real machine. Not owned.
    static void overrideForTesting(const SystemFacts* facts);
};

} // namespace kestro
