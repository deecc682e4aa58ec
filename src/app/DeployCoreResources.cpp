/*
 * Runs one deployment of the proxy core with the running system's facts, suspending its caller
 * until that finishes.
 */
#include "app/DeployCoreResources.h"

#include "connection/core/CoreDeployment.h"
#include "connection/core/CoreFiles.h"
#include "platform/SystemFacts.h"
#include "widgets/PrivilegeDialog.h"

#include <QWidget>

namespace kestro {

QCoro::Task<> deployCoreResources(QWidget* window)
{
    const SystemFacts& facts = SystemFacts::current();
    const OsKind os = facts.os();
    // Lives in the coroutine frame, so it outlasts the wait below. Only macOS passes a core
    // directory.
    CoreDeployment deployment(
        os, CoreDeployment::appSupportDirectory(), CoreFiles::kResourceRoot, facts.commandRunner(),
        os == OsKind::MacOS ? CoreFiles::runningMacCoreDirectory() : QString(),
        std::make_shared<PrivilegeDialog>(window));
    co_await deployment.deploy();
}

} // namespace kestro
