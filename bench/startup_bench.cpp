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
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Measures the first paint of the main window, then, once start-up has
// settled, counts the timer and repaint events of an idle, disconnected
// client: anything above zero is something polling or animating for nothing.
class FirstPaintProbe : public QObject
{
public:
    static constexpr int kSettleMs = 3000;
    static constexpr int kIdleWindowMs = 5000;

    explicit FirstPaintProbe(qint64 launchedAt)
        : m_launchedAt(launchedAt)
    {
    }
    qint64 firstPaintNs = -1;
    int idleWakeUps = 0;
    long idleRssKb = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && firstPaintNs < 0) {
            firstPaintNs = nowNanoseconds() - m_launchedAt;
            QTimer::singleShot(kSettleMs, qApp, [this] {
                m_counting = true;
                QTimer::singleShot(kIdleWindowMs, qApp, [this] {
                    m_counting = false;
                    idleRssKb = currentRssKb();
                    QCoreApplication::quit();
                });
            });
        }
        if (m_counting
            && (event->type() == QEvent::Timer || event->type() == QEvent::UpdateRequest
                || event->type() == QEvent::Paint))
            ++idleWakeUps;
        return QObject::eventFilter(watched, event);
    }

private:
    static long currentRssKb()
    {
        FILE* status = std::fopen("/proc/self/status", "r");
        long kb = 0;
        char line[256];
        while (status && std::fgets(line, sizeof line, status)) {
            if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1)
                break;
        }
        if (status)
            std::fclose(status);
        return kb;
    }

    qint64 m_launchedAt;
    bool m_counting = false;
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
    // Every event of the process passes here, not only the window's.
    app.installEventFilter(&probe);
    QTimer::singleShot(30000, &app, &QCoreApplication::quit);
    QApplication::exec();

    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("first_window_ms %.1f\npeak_rss_mb %.1f\nidle_rss_mb %.1f\n"
                "idle_wakeups_in_5s %d\n",
                probe.firstPaintNs / 1e6, usage.ru_maxrss / 1024.0, probe.idleRssKb / 1024.0,
                probe.idleWakeUps);
    return probe.firstPaintNs < 0 ? 1 : 0;
}
