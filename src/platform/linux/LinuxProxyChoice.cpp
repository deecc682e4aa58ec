#include "platform/linux/LinuxProxyChoice.h"

#include "platform/SystemFacts.h"

namespace kestro {

LinuxSession LinuxSession::of(const SystemFacts& facts)
{
    const auto both = [&facts](const char* write, const char* read) {
        return facts.hasProgram(QLatin1String(write)) && facts.hasProgram(QLatin1String(read));
    };
    return LinuxSession { facts.currentDesktop(), both("kwriteconfig6", "kreadconfig6"),
                          both("kwriteconfig5", "kreadconfig5") };
}

bool isKdeDesktop(QStringView desktop)
{
    // A list such as "KDE" or "X-Custom:KDE"; names are compared whole, so a
    // desktop that merely has the letters in its name is not taken for KDE.
    for (const QStringView name : desktop.split(u':')) {
        if (name.trimmed().compare(QLatin1String("KDE"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

LinuxProxyChoice chooseLinuxProxies(const LinuxSession& session, bool gnomeSchema)
{
    LinuxProxyChoice choice;
    if (isKdeDesktop(session.desktop))
        choice.kdeVersion = session.kdeConfig6 ? 6 : session.kdeConfig5 ? 5 : 0;
    choice.gnome = choice.kdeVersion == 0 || gnomeSchema;
    return choice;
}

} // namespace kestro
