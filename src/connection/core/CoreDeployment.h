#pragma once

#include "platform/OsKind.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace kestro {

class CommandRunner;
class DeploymentRecord;
class PrivilegePrompt;
class ShippedDigests;

// Puts the proxy core where the launcher expects it, once per start: the data
// files (and on Windows and Linux the executables) are copied from the
// shipped resources into the application-support directory; on macOS the
// cores stay in the bundle and the tunnel core is given root privileges.
//
// A copy whose content differs from the shipped file is replaced, so an
// update of the client updates its core and data files. Every write goes to
// a temporary file beside the target, made executable where needed, and is
// then renamed over it: the target is always either the whole old file or
// the whole new one, and a running core keeps the file it opened.
//
// Reading every deployed byte at each start costs tens of milliseconds for a
// release's files. So a deployment is recorded beside the files
// (DeploymentRecord: the build-time digest of the shipped file each came
// from, and its stamp right after): a file whose stamp and shipped digest
// still match the record costs one stat. Anything else (no record, a damaged
// one, a new shipped file, a file touched since) is compared by content as
// above, and the record is written again.
class CoreDeployment
{
public:
    using QuitFunction = std::function<void(int status)>;

    // What happened to one file.
    enum class FileOutcome {
        Written, // there was none
        Replaced, // there was one with other content
        Kept, // the same content was there already
        MadeExecutable, // the same content, but it lacked the executable bit
        OldKept, // differing, but the old one is in use and stays (Windows)
    };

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
    // directory, a shipped file cannot be read, a copy cannot be written
    // (or, outside Windows, replaced) or the first macOS check fails.
    QCoro::Task<> deploy();

    // The per-user application data directory, created when missing; empty
    // when the platform has none or it cannot be created.
    static QString appSupportDirectory();

    // Leaves the event loop with status, so main() returns it.
    static void quitApplication(int status);

    // Puts one shipped file (resource, relative to the resource root) in
    // place as fileName, unless an identical one is there; executable: with
    // the executable bit. Compares by content, whatever the record says.
    // Throws std::runtime_error like deploy().
    FileOutcome deployFile(const QString& resource, const QString& fileName, bool executable) const;

    // Whether a file that cannot be replaced may stay as it is. On Windows a
    // running core's program and the data files it opened cannot be renamed
    // over: the old one serves until the next start tries again. Elsewhere a
    // rename over an open file works, so a failure is a real write failure.
    static bool keepsOldWhenReplaceFails(OsKind os);

private:
    // deployFile(), or nothing when the record vouches for the file; what
    // the file is made of afterwards goes into done.
    FileOutcome deployRecordedFile(const QString& resource, const QString& fileName,
                                   bool executable, const ShippedDigests& shipped,
                                   const DeploymentRecord& previous, DeploymentRecord& done) const;
    void deployExecutables(const ShippedDigests& shipped, const DeploymentRecord& previous,
                           DeploymentRecord& done) const;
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
