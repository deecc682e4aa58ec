#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace kestro {

class SystemFacts;

// What a Linux session offers for switching its proxy, read once.
struct LinuxSession
{
    // XDG_CURRENT_DESKTOP as the session gives it.
    QString desktop;
    // kwriteconfig6 and kreadconfig6 (Plasma 6) can both be run.
    bool kdeConfig6 = false;
    // kwriteconfig5 and kreadconfig5 (Plasma 5) can both be run.
    bool kdeConfig5 = false;

    static LinuxSession of(const SystemFacts& facts);
};

// Whose proxy settings a Linux client switches.
struct LinuxProxyChoice
{
    // GNOME's, through gsettings.
    bool gnome = false;
    // KDE's through kwriteconfigN/kreadconfigN: 6 or 5; 0 for none.
    int kdeVersion = 0;
    // The desktop's own programs read one of the settings switched. False
    // where the desktop has no system proxy we know of: the user then has to
    // point each application at the core.
    bool systemWide = false;

    friend bool operator==(const LinuxProxyChoice&, const LinuxProxyChoice&) = default;
};

// True when the session names KDE among its desktops.
bool isKdeDesktop(QStringView desktop);
// True when the session names a desktop built on GNOME's settings daemon,
// whose proxy panel and programs follow org.gnome.system.proxy.
bool isGnomeBasedDesktop(QStringView desktop);

// KDE's settings on a KDE session whose tools are there (the newer tools
// first). GNOME's are always switched on a GNOME-based desktop (it ships the
// schema, so a failure there is a real one to report) and elsewhere only
// when gsettings knows the schema: GNOME applications run on any desktop,
// but a schema that is missing must not make every switch fail and leave
// the connection looking stuck.
//
// Only GNOME-based and KDE desktops count as having a system proxy. Xfce,
// LXQt, i3, sway and the rest may well have GNOME's schema installed (a
// GNOME program pulled it in), yet their own programs and most others read
// no system-wide setting there; a desktop we cannot name is treated the
// same, since claiming a proxy that is not followed would let traffic go
// direct while the user believes it tunnelled.
LinuxProxyChoice chooseLinuxProxies(const LinuxSession& session, bool gnomeSchema);

} // namespace kestro
