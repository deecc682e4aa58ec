#pragma once

#include <QString>

namespace kestro {

// The client's version as the build gives it (the CMake project version and
// KESTRO_BUILD_NUMBER, see cmake/KestroVersion.cmake): the text people read
// on the About page and the whole number releases are compared by. Nothing
// else in the code spells either.
class AppVersion
{
public:
    // "1.0.3": what the About page shows.
    static QString text();
    // Decimal digits: what the update check and the service compare.
    static QString buildNumber();

    // Makes the version text the application's metadata
    // (QCoreApplication::applicationVersion), where screens read it.
    static void publish();
};

} // namespace kestro
