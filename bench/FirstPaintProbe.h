// What both start-up benchmarks measure, so the client and the bare window
// are held to exactly the same clock: the time from the launcher's exec to the
// first paint, then, once start-up has settled, the timer and repaint events
// of an idle process (anything above zero is something polling or animating
// for nothing) and its resident memory.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>

namespace kestro::bench {

inline qint64 nowNanoseconds()
{
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The launcher passes the wall-clock time just before exec as the first
// argument, so the figures include dynamic loading and static initialisation.
inline qint64 launchTime(int argc, char** argv)
{
    return argc > 1 ? std::atoll(argv[1]) : nowNanoseconds();
}

inline long currentRssKb()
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

class FirstPaintProbe : public QObject
{
public:
    static constexpr int kSettleMs = 3000;
    static constexpr int kIdleWindowMs = 5000;

    explicit FirstPaintProbe(qint64 launchedAt)
        : m_launchedAt(launchedAt)
    {
        m_idleEnd.setSingleShot(true);
        m_idleEnd.setInterval(kIdleWindowMs);
        connect(&m_idleEnd, &QTimer::timeout, this, [this] {
            m_counting = false;
            idleRssKb = currentRssKb();
            if (onIdleMeasured)
                onIdleMeasured();
            else
                QCoreApplication::quit();
        });
    }
    qint64 firstPaintNs = -1;
    int idleWakeUps = 0;
    long idleRssKb = 0;
    // Called once the first paint is in, before the idle count starts.
    std::function<void()> onFirstPaint;
    // Called when the idle window closes; quits the application when empty.
    std::function<void()> onIdleMeasured;

    // Every event of the process passes an application filter, not only the
    // window's.
    void watch(QCoreApplication& app) { app.installEventFilter(this); }

    void print() const
    {
        rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("first_window_ms %.1f\npeak_rss_mb %.1f\nidle_rss_mb %.1f\n"
                    "idle_wakeups_in_5s %d\n",
                    firstPaintNs / 1e6, usage.ru_maxrss / 1024.0, idleRssKb / 1024.0, idleWakeUps);
        std::fflush(stdout);
    }

    // The figures, then the time spent loading before main; the exit status
    // says whether a frame was painted at all.
    int report(qint64 mainEnteredAt) const
    {
        print();
        std::fprintf(stderr, "span %-22s %8.1f %8.1f\n", "(loading, main)", 0.0,
                     (mainEnteredAt - m_launchedAt) / 1e6);
        return firstPaintNs < 0 ? 1 : 0;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && firstPaintNs < 0) {
            firstPaintNs = nowNanoseconds() - m_launchedAt;
            if (onFirstPaint)
                onFirstPaint();
            QTimer::singleShot(kSettleMs, qApp, [this] { startCounting(); });
        }
        // The probe's own clock is not the process waking up.
        if (m_counting && watched != &m_idleEnd
            && (event->type() == QEvent::Timer || event->type() == QEvent::UpdateRequest
                || event->type() == QEvent::Paint)) {
            ++idleWakeUps;
            if (std::getenv("KESTRO_BENCH_SHOW_WAKEUPS"))
                std::fprintf(stderr, "wake-up: %s on %s (%s)\n",
                             event->type() == QEvent::Timer ? "timer" : "paint",
                             watched->metaObject()->className(), qPrintable(watched->objectName()));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void startCounting()
    {
        m_counting = true;
        m_idleEnd.start();
    }

    qint64 m_launchedAt;
    bool m_counting = false;
    QTimer m_idleEnd;
};

} // namespace kestro::bench
