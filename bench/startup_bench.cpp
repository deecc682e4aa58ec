// Starts the client as the host does and reports, on standard output, the time
// from process start to the first painted main window and the peak resident
// memory once start-up has settled. Run through bench/startup.sh.
#include "app/MyApp.h"
#include "locale/CurrentLocale.h"
#include "pages/base/Base.h"

#include <QApplication>
#include <QDateTime>
#include <QStandardPaths>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

namespace {

qint64 nowNanoseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

class FirstPaintProbe : public QObject
{
public:
    explicit FirstPaintProbe(qint64 launchedAt)
        : m_launchedAt(launchedAt)
    {
    }
    qint64 firstPaintNs = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && firstPaintNs < 0) {
            firstPaintNs = nowNanoseconds() - m_launchedAt;
            QTimer::singleShot(1500, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    qint64 m_launchedAt;
};

} // namespace

int main(int argc, char** argv)
{
    // The launcher passes the wall-clock time just before exec, so the figure
    // includes dynamic loading and static initialisation.
    const qint64 launchedAt = argc > 1 ? std::atoll(argv[1]) : nowNanoseconds();
    QStandardPaths::setTestModeEnabled(true); // never touch the user's settings

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kestro"));
    QCoreApplication::setApplicationName(QStringLiteral("kestro-bench"));
    kestro::CurrentLocale locale;
    kestro::MyApp root(app, locale);
    FirstPaintProbe probe(launchedAt);
    root.start();
    root.mainWindow()->installEventFilter(&probe);
    QTimer::singleShot(20000, &app, &QCoreApplication::quit);
    QApplication::exec();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("first_window_ms %.1f\npeak_rss_mb %.1f\n", probe.firstPaintNs / 1e6,
                usage.ru_maxrss / 1024.0);
    return probe.firstPaintNs < 0 ? 1 : 0;
}
