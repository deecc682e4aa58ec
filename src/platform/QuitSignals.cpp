/*
 * Carries a Unix signal from its handler into the Qt event loop over a socket pair. install()
 * opens the pair, watches the reading end and then sets the handlers; drain() empties the socket
 * and emits quitRequested. The pair is global because a handler gets no object, so one instance at
 * a time can hold it.
 */
#include "platform/QuitSignals.h"

#include "shared/DebugLog.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace kestro {

#ifdef Q_OS_UNIX
namespace {

constexpr std::array<int, 3> kQuitSignals { SIGTERM, SIGINT, SIGHUP };

// One pair per process: [0] is written by the handler, [1] read by the loop.
int g_pipe[2] = { -1, -1 };

extern "C" void onQuitSignal(int signal)
{
    // The handler may interrupt code about to check errno, which a failed write would change.
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    // Nothing to do when the socket is full: a quit is already on its way.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[0], &byte, 1);
    errno = saved;
}

} // namespace
#endif

QuitSignals::QuitSignals(QObject* parent)
    : QObject(parent)
{
}

QuitSignals::~QuitSignals()
{
#ifdef Q_OS_UNIX
    if (!m_installed)
        return;
    // The handlers go first, so that none writes to a closed descriptor.
    for (int signal : kQuitSignals)
        std::signal(signal, SIG_DFL);
    m_notifier.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
#endif
}

bool QuitSignals::install()
{
#ifdef Q_OS_UNIX
    if (m_installed || g_pipe[0] != -1)
        return false;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_pipe) != 0)
        return false;
    // Without O_NONBLOCK the last read in drain() would block the loop, and a full socket the
    // handler.
    for (int fd : g_pipe) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC); // the core and commands never inherit it
    }
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[1], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &QuitSignals::drain);
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kQuitSignals)
        ::sigaction(signal, &action, nullptr);
    m_installed = true;
    return true;
#else
    return false;
#endif
}

void QuitSignals::drain()
{
#ifdef Q_OS_UNIX
    char byte = 0;
    int last = 0;
    // Signals waiting together give one quit, carrying the last: SIGINT (2) then SIGTERM (15)
    // emits 15.
    while (::read(g_pipe[1], &byte, 1) == 1)
        last = static_cast<unsigned char>(byte);
    if (last != 0) {
        debugLog(lcPlatform(), QStringLiteral("signal %1: ending the client").arg(last));
        emit quitRequested(last);
    }
#endif
}

} // namespace kestro
