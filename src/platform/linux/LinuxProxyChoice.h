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

    friend bool operator==(const LinuxProxyChoice&, const LinuxProxyChoice&) = default;
};

// True when the session names KDE among its desktops.
bool isKdeDesktop(QStringView desktop);

// KDE's settings on a KDE session whose tools are there (the newer tools
// first), and GNOME's beside them only when gsettings knows GNOME's proxy
// schema: GNOME applications run on KDE too, but a schema that is missing
// must not make every switch there fail. Everywhere else GNOME's settings
// are the only ones known, so they are used whether or not the schema is
// there, and `gnomeSchema` makes no difference.
LinuxProxyChoice chooseLinuxProxies(const LinuxSession& session, bool gnomeSchema);

} // namespace kestro
