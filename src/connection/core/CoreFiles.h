#pragma once

#include "connection/core/CoreCommand.h"
#include "platform/OsKind.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace kestro {

class CommandRunner;

// Names and places of the proxy core's files on each system. Pure functions of
// their arguments so every platform's answer can be checked on any machine.
namespace CoreFiles {

// Where the shipped files sit inside the client's resources.
inline const QString kResourceRoot = QStringLiteral(":/assets/core");

// The macOS bundle keeps the cores at Contents/<this>. The packaging step
// must put kvpa, kvpx, kvta, kvtx and the data files there.
inline const QString kMacBundleCorePath = QStringLiteral("Resources/assets/core");

// The data files every core may read, in the order they are deployed.
QStringList dataFileNames();

// The executables copied into the application-support directory, proxy core
// first; none on macOS, where they run from inside the bundle.
QStringList copiedExecutableNames(OsKind os);

// The shipped resource path of a copied executable, relative to the resource root.
QString executableResourcePath(OsKind os, const QString& name);

// The file name of a core; arm only matters on macOS.
QString executableName(OsKind os, bool tunnelMode, bool arm);

// Whether `uname -m` names an arm machine (surrounding white space ignored).
bool isArmMachine(const QString& unameOutput);

// Runs `uname -m`. A command that fails counts as not arm, the same as any
// name outside the arm list, so the x86-64 variant is chosen.
QCoro::Task<bool> queryArmMachine(CommandRunner& runner);

// The bundle's core directory, found from the resolved path of the running
// executable (…/X.app/Contents/MacOS/X). Purely textual: nothing is looked up.
QString macCoreDirectory(const QString& resolvedExecutablePath);

// macCoreDirectory() for this process.
QString runningMacCoreDirectory();

// The program and arguments that start a core. The tunnel core is told where
// the data files are: the application-support directory, or on macOS the
// bundle's core directory.
CoreCommand launchCommand(OsKind os, bool tunnelMode, const QString& appSupportDir,
                          const QString& macCoreDir, bool arm);

} // namespace CoreFiles
} // namespace kestro
