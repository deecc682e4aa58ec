#include "app/ClientMain.h"

#include "app/MyApp.h"
#include "core/AppCore.h"
#include "core/CommandClient.h"
#include "core/CommandLine.h"
#include "core/ConnectionRequests.h"
#include "core/SingleInstance.h"
#include "locale/CurrentLocale.h"
#include "shared/AppVersion.h"
#include "shared/BuildConfig.h"
#include "shared/DebugLog.h"
#include "shared/DebugLogFile.h"

#include <QApplication>
#include <QScopeGuard>
#include <QTextStream>

#include <cstdio>

namespace kestro {

namespace {

// The names the folders (and so the single-instance socket) are made from:
// the same for the window and the command line.
void nameApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Kestro"));
    QCoreApplication::setApplicationName(MyApp::kApplicationTitle);
}

// The command line runs without a window or display: it asks the running
// client and ends.
int runCommand(int argc, char** argv, const CommandLine::Request& request)
{
    QCoreApplication app(argc, argv);
    nameApplication();
    QTextStream out(stdout);
    QTextStream err(stderr);
    return CommandClient(CommandClient::standard()).run(request, out, err);
}

} // namespace

int clientMain(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine::Request request = CommandLine::parse(arguments);
    if (request.action != CommandLine::Action::OpenWindow)
        return runCommand(argc, argv, request);

    QApplication app(argc, argv);
    nameApplication();
    // A Wayland desktop finds the launcher entry, its icon and name, and
    // groups the window with it by the app id the window announces; the
    // entry is installed under the build's app id. X11 goes by the window
    // class instead, which Qt takes from the application name, and the
    // entry's StartupWMClass names that.
    QGuiApplication::setDesktopFileName(BuildConfig::compiledIn().appId);
    AppVersion::publish();

    // A second start shows the running client's window instead.
    SingleInstance instance(SingleInstance::defaultServerName());
    if (instance.claim() == SingleInstance::Claim::ShownOther)
        return 0;

    // Only the one running client writes the diagnostics file; it opens on
    // its first line, not here.
    DebugLogFile logFile(DebugLogFile::defaultFolder());
    installDebugLogFile(&logFile);
    const auto uninstall = qScopeGuard([] { installDebugLogFile(nullptr); });

    CurrentLocale locale; // en_US until start-up reads or detects the language
    MyApp root(app, locale);
    QObject::connect(&instance, &SingleInstance::showRequested, &root, &MyApp::showMainWindow);
    // Goes before `root`, whose end (~MyApp) still runs event loops: from
    // the quit's beginning on, and after this has gone, the socket answers
    // every request "quitting" instead of reaching it.
    ConnectionRequests requests(root.core().connection(), {});
    requests.serve(instance);
    root.start();
    return QCoreApplication::exec();
}

} // namespace kestro
