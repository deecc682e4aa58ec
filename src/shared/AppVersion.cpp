/*
 * Hands the build's version text to Qt through a static setter.
 */
#include "shared/AppVersion.h"

#include <QCoreApplication>

namespace kestro {

void AppVersion::publish()
{
    QCoreApplication::setApplicationVersion(text());
}

} // namespace kestro
