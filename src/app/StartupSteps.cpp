#include "app/StartupSteps.h"

#include "app/DeployCoreResources.h"
#include "connection/Connection.h"
#include "connection/controller/CoreLauncher.h"
#include "core/AppCore.h"
#include "core/ConnectAtStart.h"
#include "core/ConnectionRequests.h"
#include "pages/about/UpdateDialog.h"
#include "platform/SystemFacts.h"
#include "session/Session.h"
#include "shared/BuildConfig.h"
#include "shared/ScreenContext.h"
#include "update/UpdateChecker.h"

#include <QPointer>

namespace kestro {

StartupSteps StartupSteps::standard(QWidget* window, ScreenContext* context, CoreLauncher* launcher,
                                    AppCore* core)
{
    StartupSteps steps;
    steps.deployCoreResources = [guard = QPointer<QWidget>(window)]() -> QCoro::Task<> {
        co_await ::kestro::deployCoreResources(guard.data());
    };
    steps.resetSystemProxy = [guard = QPointer<CoreLauncher>(launcher)]() -> QCoro::Task<> {
        // A run that ended abnormally may have left every browser pointing at
        // a core that no longer exists. A proxy the user set is left alone.
        if (guard)
            co_await guard->resetLeftoverProxy();
    };
    steps.startTokenRefresh = [guard = QPointer<ScreenContext>(context)] {
        Session::instance().startTokenRefresh(guard.data());
    };
    steps.checkUpdate = [guard = QPointer<QWidget>(window)] {
        // Signed in or not: the document is public. With no window there is
        // nothing to offer a release over.
        if (!guard)
            return;
        const UpdateChecker checker(BuildConfig::compiledIn(), SystemFacts::current(),
                                    UpdateCheckVariant::StartUp);
        QCoro::connect(checker.check(), guard.data(), [guard](const UpdateOffer& offer) {
            UpdateDialog::present(offer, guard.data(), nullptr);
        });
    };
    if (core) {
        steps.connectAtStart = [guard = QPointer<AppCore>(core)] {
            if (!guard)
                return;
            // Both live as long as the connection: the sign-in they may wait
            // for can come at any time of the run.
            Connection& connection = guard->connection();
            auto* requests = new ConnectionRequests(connection, {}, &connection);
            auto* step
                = new ConnectAtStart(*requests, guard->session(), guard->preferences(), requests);
            step->run();
        };
    }
    return steps;
}

} // namespace kestro
