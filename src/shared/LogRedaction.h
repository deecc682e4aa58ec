#pragma once

#include <QString>

namespace kestro {

// A debug-log line as it may leave the machine (the diagnostics file a user
// sends to support): the login token, passwords and e-mail addresses are
// replaced by a marker wherever they appear: an Authorization header, a
// query or form parameter, a JSON member, or anywhere for an address.
QString redactSecrets(const QString& line);

} // namespace kestro
