#pragma once

#include "platform/OsKind.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace kestro {

class CommandRunner;
class PrivilegePrompt;

// Puts the proxy core where the launcher expects it, once per start: the data
// files (and on Windows and Linux the executables) are copied from the
// shipped resources into the application-support directory; on macOS the
// cores stay in the bundle and the tunnel core is given root privileges.
//
// A file that already exists is left alone, whatever it holds: copies made
// by an older version stay until someone deletes them.
class CoreDeployment
{
public:
    using QuitFunction = std::function<void(int status)>;

    // appSupportDir: where the copies go; empty means the platform gave none.
    // resourceRoot: the folder of shipped files (CoreFiles::kResourceRoot).
    // macCoreDir: the bundle's core directory, used on macOS only.
    // prompt: asks whether to retry a failed macOS grant; may be null.
    // quit: ends the client when the user declines the retry.
    CoreDeployment(OsKind os, QString appSupportDir, QString resourceRoot, CommandRunner& runner,
                   QString macCoreDir, std::shared_ptr<PrivilegePrompt> prompt,
                   QuitFunction quit = &CoreDeployment::quitApplication);

    // Completes when the files are in place and, on macOS, the first grant
    // attempt has ended; the later check and its retry dialog run on
    // detached. Throws std::runtime_error when there is no application-support
    // directory, a shipped file cannot be read, a copy cannot be written,
    // chmod cannot be started or the first macOS check fails.
    QCoro::Task<> deploy();

    // The per-user application data directory, created when missing; empty
    // when the platform has none or it cannot be created.
    static QString appSupportDirectory();

    // Leaves the event loop with status, so main() returns it.
    static void quitApplication(int status);

private:
    // Copies one shipped file unless the target exists; answers whether it did.
    bool copyIfAbsent(const QString& resource, const QString& fileName) const;
    QCoro::Task<> deployExecutables();
    QCoro::Task<> grantTunnelCore();

    OsKind m_os;
    QString m_appSupportDir;
    QString m_resourceRoot;
    CommandRunner& m_runner;
    QString m_macCoreDir;
    std::shared_ptr<PrivilegePrompt> m_prompt;
    QuitFunction m_quit;
};

} // namespace kestro
