#pragma once

#include <QLoggingCategory>
#include <QString>

namespace kestro {

// One category per subsystem, so a developer can silence or pick one with
// QT_LOGGING_RULES (for example "kestro.prefs.debug=false").
Q_DECLARE_LOGGING_CATEGORY(lcApp) // kestro.app: start-up, the app core, the shell
Q_DECLARE_LOGGING_CATEGORY(lcPrefs) // kestro.prefs: the store and the credential vault
Q_DECLARE_LOGGING_CATEGORY(lcHttp) // kestro.http: the service API
Q_DECLARE_LOGGING_CATEGORY(lcConnection) // kestro.connection: lines, core, system proxy
Q_DECLARE_LOGGING_CATEGORY(lcPlatform) // kestro.platform: operating-system commands
Q_DECLARE_LOGGING_CATEGORY(lcUi) // kestro.ui: screens
Q_DECLARE_LOGGING_CATEGORY(lcUpdate) // kestro.update: the update check
// kestro.core: the proxy core's own output. It can name every site the user
// visits, so a release build drops it unless the rules switch it on
// ("kestro.core.debug=true"); a development build keeps it.
Q_DECLARE_LOGGING_CATEGORY(lcCoreOutput)

// Whether kestro.core lines are written when no rule says otherwise.
inline constexpr bool kCoreOutputLoggedByDefault =
#ifdef QT_NO_DEBUG
    false;
#else
    true;
#endif

// The debug log: one line per call on standard output, redacted like the
// file but otherwise as given (the lines are read by people and by tests, so
// no prefix is added), and, once the client has installed it, to the
// diagnostics file (DebugLogFile). It is
// for developers and support, never shown to the user, and must never carry a
// token or a password. A category switched off by the logging rules drops
// the line.
void debugLog(const QLoggingCategory& category, const QString& line);

class DebugLogFile;
// Every line written from then on also goes, redacted, to `file` (null: to
// no file any more). Not owned; it must outlive its installation.
void installDebugLogFile(DebugLogFile* file);

} // namespace kestro
