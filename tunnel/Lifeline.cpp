#include "Lifeline.h"

#include "Log.h"

#include <cerrno>
#include <csignal>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace kvt {

Lifeline::~Lifeline()
{
    if (m_signals >= 0)
        close(m_signals);
}

bool Lifeline::arm()
{
    // A relay writing to a closed socket gets EPIPE, not death.
    signal(SIGPIPE, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    for (const int number : { SIGTERM, SIGINT, SIGHUP, SIGCHLD })
        sigaddset(&set, number);
    if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0)
        return false;
    m_signals = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (m_signals < 0)
        return false;
    m_parent = getppid();
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
        return false;
    // The parent may have gone before the death signal was asked for.
    if (getppid() != m_parent)
        m_stopAsked = true;
    return true;
}

bool Lifeline::clientClosed()
{
    pollfd watched { STDOUT_FILENO, 0, 0 };
    return poll(&watched, 1, 0) == 1 && (watched.revents & (POLLERR | POLLHUP)) != 0;
}

Lifeline::Event Lifeline::wait(int timeoutMs)
{
    if (m_stopAsked)
        return Event::StopAsked;
    // No events asked on stdout: POLLERR and POLLHUP come anyway once the
    // reader has closed its end.
    pollfd watched[2] = { { m_signals, POLLIN, 0 }, { STDOUT_FILENO, 0, 0 } };
    const int ready = poll(watched, 2, timeoutMs);
    if (ready < 0)
        return errno == EINTR ? Event::None : Event::StopAsked;
    if ((watched[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        Log::line("the client closed the lifeline; stopping");
        m_stopAsked = true;
        return Event::StopAsked;
    }
    Event event = Event::None;
    if ((watched[0].revents & POLLIN) != 0) {
        signalfd_siginfo info {};
        while (read(m_signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            if (info.ssi_signo == SIGCHLD) {
                if (event == Event::None)
                    event = Event::ChildChanged;
            } else {
                m_stopAsked = true;
            }
        }
    }
    return m_stopAsked ? Event::StopAsked : event;
}

} // namespace kvt
