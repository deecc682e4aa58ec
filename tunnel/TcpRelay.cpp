#include "TcpRelay.h"

#include "Socks5.h"

#include <cerrno>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kvt {

namespace {

// Each direction's pipe, and the bytes moved per splice. What sits in a
// pipe waits for a slow reader in pages the kernel cannot reclaim, and
// root's pipes ignore the system's pipe size caps, so the size is set here:
// 256 KiB still takes what a socket holds in one call (bulk transfers kept
// their speed, 1 MiB measured no faster), a quarter of the megabyte each
// pipe could pin before (bench/tunnel_slow_readers.py).
constexpr int kPipeSize = 1 << 18;

void closeFd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

void setNoDelay(int fd)
{
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

} // namespace

TcpRelay::TcpRelay(int epoll, int application, uint16_t sessionPort,
                   std::vector<TcpRelay*>& finished)
    : m_epoll(epoll)
    , m_finished(finished)
    , m_application(application)
    , m_sessionPort(sessionPort)
{
}

TcpRelay::~TcpRelay()
{
    for (Direction* direction : { &m_toUpstream, &m_toApplication }) {
        closeFd(direction->pipeRead);
        closeFd(direction->pipeWrite);
    }
    closeFd(m_upstream);
    closeFd(m_application);
}

bool TcpRelay::start(const IpEndpoint& socksServer, const IpEndpoint& target)
{
    m_opening = Socks5::opening(Socks5::kConnect, target);
    m_upstream = socket(socksServer.family == IpEndpoint::Family::V4 ? AF_INET : AF_INET6,
                        SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_upstream < 0)
        return false;
    setNoDelay(m_upstream);
    setNoDelay(m_application);
    sockaddr_storage address {};
    const socklen_t length = socksServer.toSockaddr(address);
    if (connect(m_upstream, reinterpret_cast<const sockaddr*>(&address), length) != 0
        && errno != EINPROGRESS)
        return false;
    // Edge-triggered: each side is pumped until it would block, and a
    // blocked direction always waits on an edge of one of its two sockets.
    epoll_event event {};
    event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    event.data.ptr = static_cast<EventTarget*>(&m_upstreamSide);
    if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_upstream, &event) != 0)
        return false;
    event.data.ptr = static_cast<EventTarget*>(&m_applicationSide);
    return epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_application, &event) == 0;
}

void TcpRelay::onEvents(bool application, uint32_t events)
{
    if (m_state == State::Done)
        return;
    if (m_state != State::Relaying) {
        if (!application)
            advanceOpening();
        else if ((events & (EPOLLERR | EPOLLHUP)) != 0)
            finish(true);
        return;
    }
    const bool failure = (events & (EPOLLERR | EPOLLHUP | EPOLLRDHUP)) != 0;
    Direction& reading = application ? m_toUpstream : m_toApplication;
    Direction& writing = application ? m_toApplication : m_toUpstream;
    if (((events & EPOLLIN) != 0 || failure) && !pump(reading))
        return;
    if (((events & EPOLLOUT) != 0 || failure) && !pump(writing))
        return;
    if (m_toUpstream.writeShut && m_toApplication.writeShut)
        finish(false);
}

void TcpRelay::advanceOpening()
{
    if (m_state == State::Connecting) {
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(m_upstream, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            finish(true);
            return;
        }
        const ssize_t sent = send(m_upstream, m_opening.data(), m_opening.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EAGAIN)
            return;
        if (sent != static_cast<ssize_t>(m_opening.size())) {
            finish(true);
            return;
        }
        m_state = State::Opening;
    }
    for (;;) {
        int needed = Socks5::answerLength(m_answer, m_answerHave);
        if (needed < 0 || needed > static_cast<int>(sizeof m_answer)) {
            finish(true);
            return;
        }
        if (needed > 0 && m_answerHave == static_cast<size_t>(needed))
            break;
        // Not more than the answer: what follows it is relayed data.
        const size_t want = needed > 0 ? static_cast<size_t>(needed) - m_answerHave
                                       : (m_answerHave < 2 ? 2 - m_answerHave : 7 - m_answerHave);
        const ssize_t got = recv(m_upstream, m_answer + m_answerHave, want, 0);
        if (got < 0 && errno == EAGAIN)
            return;
        if (got <= 0) {
            finish(true);
            return;
        }
        m_answerHave += static_cast<size_t>(got);
    }
    if (!beginRelaying()) {
        finish(true);
        return;
    }
    if (pump(m_toUpstream) && pump(m_toApplication) && m_toUpstream.writeShut
        && m_toApplication.writeShut)
        finish(false);
}

bool TcpRelay::beginRelaying()
{
    m_toUpstream.from = m_application;
    m_toUpstream.to = m_upstream;
    m_toApplication.from = m_upstream;
    m_toApplication.to = m_application;
    for (Direction* direction : { &m_toUpstream, &m_toApplication }) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            return false;
        direction->pipeRead = ends[0];
        direction->pipeWrite = ends[1];
        fcntl(ends[1], F_SETPIPE_SZ, kPipeSize);
    }
    m_state = State::Relaying;
    return true;
}

bool TcpRelay::pump(Direction& direction)
{
    // Read only into an empty pipe: then EAGAIN from the read always means
    // the socket is empty, never that the pipe is full.
    for (;;) {
        if (direction.pending > 0) {
            const ssize_t moved = splice(direction.pipeRead, nullptr, direction.to, nullptr,
                                         direction.pending, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
            if (moved > 0) {
                direction.pending -= static_cast<size_t>(moved);
                continue;
            }
            if (moved < 0 && errno == EAGAIN)
                return true;
            finish(true);
            return false;
        }
        if (direction.readEnded) {
            if (!direction.writeShut) {
                shutdown(direction.to, SHUT_WR);
                direction.writeShut = true;
            }
            return true;
        }
        const ssize_t moved = splice(direction.from, nullptr, direction.pipeWrite, nullptr,
                                     kPipeSize, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (moved > 0) {
            direction.pending = static_cast<size_t>(moved);
            m_lastActivity = Clock::now();
        } else if (moved == 0) {
            direction.readEnded = true;
        } else if (errno == EAGAIN) {
            return true;
        } else {
            finish(true);
            return false;
        }
    }
}

void TcpRelay::endIfIdle(Clock::time_point now)
{
    if (m_state != State::Done && now - m_lastActivity > kIdleLimit)
        finish(true);
}

void TcpRelay::finish(bool reset)
{
    if (m_state == State::Done)
        return;
    m_state = State::Done;
    m_finished.push_back(this);
    if (reset) {
        // The application learns its connection broke, as it would from a
        // server that reset it.
        const linger abort { 1, 0 };
        setsockopt(m_application, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    epoll_ctl(m_epoll, EPOLL_CTL_DEL, m_application, nullptr);
    if (m_upstream >= 0)
        epoll_ctl(m_epoll, EPOLL_CTL_DEL, m_upstream, nullptr);
}

} // namespace kvt
