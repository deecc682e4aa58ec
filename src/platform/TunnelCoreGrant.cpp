/*
 * Answers from the effective user id, not the real one.
 */
#include "platform/TunnelCoreGrant.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace kestro {

bool runningAsRoot()
{
#ifdef Q_OS_UNIX
    return ::geteuid() == 0;
#else
    return false;
#endif
}

} // namespace kestro
