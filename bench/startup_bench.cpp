// Starts the client as the host does and reports, on standard output, the time
// from process start to the first painted main window and the peak resident
// memory once start-up has settled. Run through bench/startup.sh.
#include "FirstPaintProbe.h"
#include "app/MyApp.h"
#include "app/shell/Base.h"
#include "locale/CurrentLocale.h"
#include "shared/StartupSpans.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <optional>

int main(int argc, char** argv)
{
    using namespace kestro::bench;
    const qint64 launchedAt = launchTime(argc, argv);
    const qint64 mainEnteredAt = nowNanoseconds();
    QStandardPaths::setTestModeEnabled(true); // never touch the user's settings

    std::optional<kestro::StartupSpans::Scope> toolkit(std::in_place, "application object");
    QApplication app(argc, argv);
    toolkit.reset();
    QCoreApplication::setOrganizationName(QStringLiteral("Kestro"));
    QCoreApplication::setApplicationName(QStringLiteral("kestro-bench"));
    FirstPaintProbe probe(launchedAt);
    probe.watch(app);
    // For a profiler: only the way to the first frame.
    const bool quitAtFirstPaint = qEnvironmentVariableIsSet("KESTRO_BENCH_QUIT_AT_FIRST_PAINT");
    probe.onFirstPaint = [launchedAt, quitAtFirstPaint] {
        std::fprintf(stderr, "span %-22s %8.1f %8.1f\n", "(first paint)", 0.0,
                     (nowNanoseconds() - launchedAt) / 1e6);
        if (quitAtFirstPaint)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    };
    kestro::CurrentLocale locale;
    std::optional<kestro::StartupSpans::Scope> rootSpan(std::in_place, "root (core, theme, texts)");
    kestro::MyApp root(app, locale);
    rootSpan.reset();
    root.start();
    QTimer::singleShot(30000, &app, &QCoreApplication::quit);
    QApplication::exec();
    const int status = probe.report(mainEnteredAt);
    kestro::StartupSpans::print(stderr, launchedAt);
    return status;
}
