#include "app/ClientMain.h"

#include "app/MyApp.h"
#include "core/SingleInstance.h"
#include "locale/CurrentLocale.h"
#include "shared/AppVersion.h"
#include "shared/DebugLog.h"
#include "shared/DebugLogFile.h"

#include <QApplication>
#include <QScopeGuard>

namespace kestro {

int clientMain(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kestro"));
    QCoreApplication::setApplicationName(MyApp::kApplicationTitle);
    AppVersion::publish();

    // A second start shows the running client's window instead.
    SingleInstance instance(SingleInstance::defaultServerName());
    if (instance.askRunningClientToShow())
        return 0;
    instance.listen();

    // Only the one running client writes the diagnostics file; it opens on
    // its first line, not here.
    DebugLogFile logFile(DebugLogFile::defaultFolder());
    installDebugLogFile(&logFile);
    const auto uninstall = qScopeGuard([] { installDebugLogFile(nullptr); });

    CurrentLocale locale; // en_US until start-up reads or detects the language
    MyApp root(app, locale);
    QObject::connect(&instance, &SingleInstance::showRequested, &root, &MyApp::showMainWindow);
    root.start();
    return QCoreApplication::exec();
}

} // namespace kestro
