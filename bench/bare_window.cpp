// The floor the client's start-up is held to: a bare Qt Widgets window of the
// client's size that shows, idles and quits, measured exactly as the client is.
#include "FirstPaintProbe.h"

#include <QApplication>
#include <QStandardPaths>
#include <QWidget>

int main(int argc, char** argv)
{
    const qint64 launchedAt = kestro::bench::launchTime(argc, argv);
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
    return probe.report(mainEnteredAt);
}
