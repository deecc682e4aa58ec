#include "app/StartupSteps.h"

#include "app/DeployCoreResources.h"
#include "connection/proxy/SystemProxy.h"
#include "shared/ScreenContext.h"
#include "util/Utils.h"

#include <QPointer>

namespace kestro {

StartupSteps StartupSteps::standard(QWidget* window, ScreenContext* context)
{
    StartupSteps steps;
    steps.deployCoreResources = [guard = QPointer<QWidget>(window)]() -> QCoro::Task<> {
        co_await ::kestro::deployCoreResources(guard.data());
    };
    steps.resetSystemProxy = []() -> QCoro::Task<> {
        // A run that ended abnormally may have left every browser pointing at
        // a core that no longer exists.
        co_await SystemProxy::current().setEnabled(false);
    };
    steps.startTokenRefresh = [guard = QPointer<ScreenContext>(context)] {
        Utils::refreshTokenAtStartup(guard.data());
    };
    return steps;
}

} // namespace kestro
