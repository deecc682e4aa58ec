/*
 * Answers true at once for macOS and Windows and leaves Linux to the systemWide flag of
 * chooseLinuxProxies.
 */
#include "platform/KnownSystemProxy.h"

namespace kestro {

bool hasKnownSystemProxy(OsKind os, const LinuxSession& session, bool gnomeSchema)
{
    switch (os) {
    case OsKind::MacOS:
    case OsKind::Windows:
        return true;
    case OsKind::Linux:
        break;
    }
    return chooseLinuxProxies(session, gnomeSchema).systemWide;
}

} // namespace kestro
