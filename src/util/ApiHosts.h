#pragma once

#include <QString>

namespace kestro {

struct BuildConfig;

// The API base URLs the client rotates through, as the build configuration
// lists them (any number, at least one). The stored index is a position in
// that list; one the list does not have (a build with a shorter list, a
// stray value) means entry 0.
class ApiHosts
{
public:
    static qint64 count(const BuildConfig& config);
    static bool isIndex(const BuildConfig& config, qint64 index);
    // An index outside the list gives entry 0.
    static QString entry(const BuildConfig& config, qint64 index);
    // The index after `index`, wrapping to 0 at the list's end.
    static qint64 next(const BuildConfig& config, qint64 index);
};

} // namespace kestro
