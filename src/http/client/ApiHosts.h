#pragma once

#include "shared/BuildConfig.h"

#include <QCoroTask>
#include <QString>

namespace kestro {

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

    // The base URL the next client should use, from the index in the
    // preferences store. A fresh installation starts at entry 0 and has that
    // index written.
    static QCoro::Task<QString> current(const BuildConfig& config = BuildConfig::compiledIn());
    // Moves the stored index on (wrapping after the last entry) and returns
    // the new entry. Only the failover after a request without an answer
    // calls it.
    static QCoro::Task<QString> advance(const BuildConfig& config = BuildConfig::compiledIn());
};

} // namespace kestro
