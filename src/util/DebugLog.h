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

// The debug log: one line per call on standard output, exactly as given (the
// lines are read by people and by tests, so no prefix is added). It is for
// developers, never shown to the user, and must never carry a token or a
// password. A category switched off by the logging rules drops the line.
void debugLog(const QLoggingCategory& category, const QString& line);

} // namespace kestro
