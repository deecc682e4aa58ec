#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace kestro {

class CommandRunner;
class PrivilegePrompt;

// The macOS tunnel core must run as root to create the virtual adapter while
// the client runs as an ordinary user, so at start-up it is given root:admin
// ownership and the set-user-ID bit, with an administrator's authorisation.
namespace AdminPermissions {

// Whether the tunnel core already is in the granted state (root:admin, a
// regular file everyone may read and run, set-user-ID and set-group-ID), read
// with /usr/bin/stat. Throws std::runtime_error when stat fails, for instance
// because the file is missing.
QCoro::Task<bool> checkAdminPermissions(CommandRunner& runner, QString tunnelCorePath);

// The granted state from stat's "<owner> <group> <octal mode>" line.
bool isGranted(const QString& statLine);

// Asks macOS, through an administrator password prompt, to grant the tunnel
// core root ownership and set-user-ID. Completes when the request has ended;
// a refusal or failure is only logged, the next check shows its effect.
QCoro::Task<> grantAdminPermissions(CommandRunner& runner, QString tunnelCorePath);

// The AppleScript statement grantAdminPermissions hands to osascript.
QString grantScript(const QString& tunnelCorePath);

// text as one word for a POSIX shell, whatever characters it holds.
QString shellQuoted(const QString& text);

// text as an AppleScript string literal, quotes included.
QString appleScriptLiteral(const QString& text);

// The check after start-up: while the core is not granted, asks the user
// whether to try again (and does) or to quit, which calls quit with status 0.
// A failing listing is logged and ends the loop without asking. Takes
// everything by value so it can run on after the caller has gone.
QCoro::Task<> confirmAdminPermissions(CommandRunner& runner, QString tunnelCorePath,
                                      std::shared_ptr<PrivilegePrompt> prompt,
                                      std::function<void(int)> quit);

} // namespace AdminPermissions
} // namespace kestro
