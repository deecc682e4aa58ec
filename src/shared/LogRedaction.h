#pragma once

#include <QString>

namespace kestro {

// A debug-log line as it may leave the machine (the diagnostics file a user
// sends to support): the login token, passwords, e-mail addresses, other
// credential headers (cookies, X-...-Token), the signatures of signed links
// and requests, and the user id, keys, account passwords and server address
// of a core configuration are replaced by a marker wherever they appear: a
// header, a query or form parameter, a JSON member (also in JSON carried
// inside a JSON string, its quotes escaped), or anywhere for an address.
QString redactSecrets(const QString& line);

} // namespace kestro
