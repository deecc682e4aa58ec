// The floor the client's start-up is held to: a bare Qt Widgets window of the
// client's size that shows, idles and quits, measured exactly as the client is.
#include "FirstPaintProbe.h"

#include <QApplication>
#include <QStandardPaths>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const qint64 launchedAt = argc > 1 ? std::atoll(argv[1]) : kestro::bench::nowNanoseconds();
    const qint64 mainEnteredAt = kestro::bench::nowNanoseconds();
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    kestro::bench::FirstPaintProbe probe(launchedAt);
    probe.watch(app);
    QWidget window;
    window.resize(800, 700);
    window.setWindowTitle(QStringLiteral("bare"));
    window.show();
    QTimer::singleShot(30000, &app, &QCoreApplication::quit);
    QApplication::exec();
    probe.print();
    std::fprintf(stderr, "span %-22s %8.1f %8.1f\n", "(loading, main)", 0.0,
                 (mainEnteredAt - launchedAt) / 1e6);
    return probe.firstPaintNs < 0 ? 1 : 0;
}
