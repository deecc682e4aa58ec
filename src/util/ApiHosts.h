#pragma once

#include <QString>

namespace kestro {

struct BuildConfig;

// The six base URLs the client rotates through. The order, schemes and the one
// explicit port are fixed; only the three host names come from the build, so
// an index stored by one build means the same kind of entry in the next.
class ApiHosts
{
public:
    static constexpr int kCount = 6;

    static bool isIndex(qint64 index) { return index >= 0 && index < kCount; }
    // An index outside the list gives entry 0.
    static QString entry(const BuildConfig& config, qint64 index);
};

} // namespace kestro
