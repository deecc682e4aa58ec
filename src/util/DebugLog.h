#pragma once

#include <QString>

namespace kestro {

// The debug log: one line per call on standard output. It is for developers,
// never shown to the user, and must never carry a token or a password.
void debugLog(const QString& line);

} // namespace kestro
