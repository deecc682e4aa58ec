#include "app/ClientMain.h"

#include "app/MyApp.h"
#include "core/SingleInstance.h"
#include "locale/CurrentLocale.h"
#include "shared/AppVersion.h"
#include "shared/BuildConfig.h"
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
    // A Wayland desktop finds the launcher entry, its icon and name, and
    // groups the window with it by the app id the window announces; the
    // entry is installed under the build's app id. X11 goes by the window
    // class instead, which Qt takes from the application name, and the
    // entry's StartupWMClass names that.
    QGuiApplication::setDesktopFileName(BuildConfig::compiledIn().appId);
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
