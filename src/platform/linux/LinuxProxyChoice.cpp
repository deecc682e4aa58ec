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

namespace {

// A list such as "KDE" or "X-Custom:KDE"; names are compared whole, so a
// desktop that merely has the letters of one in its name is not taken for it.
bool namesAnyOf(QStringView desktop, std::initializer_list<QLatin1String> names)
{
    for (const QStringView name : desktop.split(u':')) {
        const QStringView trimmed = name.trimmed();
        for (const QLatin1String known : names) {
            if (trimmed.compare(known, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

} // namespace

bool isKdeDesktop(QStringView desktop)
{
    return namesAnyOf(desktop, { QLatin1String("KDE") });
}

bool isGnomeBasedDesktop(QStringView desktop)
{
    // The names these desktops put in XDG_CURRENT_DESKTOP. Each runs GNOME's
    // settings daemon and its proxy panel writes org.gnome.system.proxy.
    return namesAnyOf(
        desktop,
        { QLatin1String("GNOME"), QLatin1String("GNOME-Classic"), QLatin1String("GNOME-Flashback"),
          QLatin1String("Unity"), QLatin1String("X-Cinnamon"), QLatin1String("Cinnamon"),
          QLatin1String("MATE"), QLatin1String("Budgie"), QLatin1String("Pantheon") });
}

LinuxProxyChoice chooseLinuxProxies(const LinuxSession& session, bool gnomeSchema)
{
    LinuxProxyChoice choice;
    if (isKdeDesktop(session.desktop))
        choice.kdeVersion = session.kdeConfig6 ? 6 : session.kdeConfig5 ? 5 : 0;
    const bool gnomeBased = isGnomeBasedDesktop(session.desktop);
    choice.gnome = gnomeBased || gnomeSchema;
    choice.systemWide = gnomeBased || choice.kdeVersion != 0;
    return choice;
}

} // namespace kestro
