#include "platform/ProcessProbe.h"

#include "platform/linux/LinuxProcessProbe.h"
#include "platform/macos/MacProcessProbe.h"
#include "platform/windows/WindowsProcessProbe.h"

namespace kestro {

QString PortListener::describe() const
{
    if (program.isEmpty())
        return pid > 0 ? QString::number(pid) : QString();
    return pid > 0 ? QStringLiteral("%1 (%2)").arg(program).arg(pid) : program;
}

std::unique_ptr<ProcessProbe> ProcessProbe::create(OsKind os, CommandRunner& runner)
{
    switch (os) {
    case OsKind::MacOS:
        return std::make_unique<MacProcessProbe>(runner);
    case OsKind::Windows:
        return std::make_unique<WindowsProcessProbe>(runner);
    case OsKind::Linux:
        break;
    }
    return std::make_unique<LinuxProcessProbe>(runner);
}

} // namespace kestro
