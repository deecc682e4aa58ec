#include "platform/OutputLifeline.h"

#include <QProcess>
#include <QSocketNotifier>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kestro {

namespace {

// A child that writes more than a few words on this channel is not the one
// we started: what it writes beyond this is dropped, never kept.
constexpr qsizetype kMaxLine = 256;
constexpr qsizetype kMaxLines = 16;

} // namespace

OutputLifeline::OutputLifeline(QObject* parent)
    : QObject(parent)
{
}

OutputLifeline::~OutputLifeline()
{
    close();
#ifdef Q_OS_LINUX
    if (m_writeFd >= 0)
        ::close(m_writeFd);
#endif
}

bool OutputLifeline::attach(QProcess& process)
{
#ifdef Q_OS_LINUX
    int fds[2];
    // Close-on-exec: no other program the client starts may hold either end,
    // or the child would not see its reader go.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    // The child's end blocks as an ordinary standard output does.
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) & ~O_NONBLOCK);
    m_readFd = fds[0];
    m_writeFd = fds[1];
    process.setStandardOutputFile(QProcess::nullDevice());
    const int writeFd = m_writeFd;
    // Runs in the child between fork and exec: only async-signal-safe calls.
    // dup2 clears close-on-exec on the copy, so the program keeps it.
    process.setChildProcessModifier([writeFd] {
        if (::dup2(writeFd, STDOUT_FILENO) < 0)
            ::_exit(127);
    });
    m_notifier = new QSocketNotifier(m_readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &OutputLifeline::readAvailable);
    return true;
#else
    Q_UNUSED(process);
    return false;
#endif
}

void OutputLifeline::childStarted()
{
#ifdef Q_OS_LINUX
    if (m_writeFd >= 0) {
        ::close(m_writeFd);
        m_writeFd = -1;
    }
#endif
}

void OutputLifeline::close()
{
#ifdef Q_OS_LINUX
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_readFd >= 0) {
        ::close(m_readFd);
        m_readFd = -1;
    }
#endif
}

void OutputLifeline::readAvailable()
{
#ifdef Q_OS_LINUX
    if (m_readFd < 0)
        return;
    char buffer[512];
    for (;;) {
        const ssize_t got = ::read(m_readFd, buffer, sizeof buffer);
        if (got > 0) {
            m_partial.append(buffer, got);
            qsizetype end;
            while ((end = m_partial.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(m_partial.left(end)).trimmed();
                m_partial.remove(0, end + 1);
                if (m_lines.size() < kMaxLines) {
                    m_lines.append(line);
                    emit lineRead(line);
                }
            }
            if (m_partial.size() > kMaxLine)
                m_partial.clear();
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            return;
        // End of file, or an error: the child's end is gone.
        close();
        emit ended();
        return;
    }
#endif
}

} // namespace kestro
