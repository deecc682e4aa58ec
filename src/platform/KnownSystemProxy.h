#pragma once

#include "platform/OsKind.h"
#include "platform/linux/LinuxProxyChoice.h"

namespace kestro {

// Whether switching the system proxy reaches the user's applications on this
// system and session. macOS and Windows always have one system-wide setting
// that browsers and most programs follow, so they ignore the Linux facts; on
// Linux it depends on the desktop (chooseLinuxProxies says which ones count).
bool hasKnownSystemProxy(OsKind os, const LinuxSession& session, bool gnomeSchema);

} // namespace kestro
