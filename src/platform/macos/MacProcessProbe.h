#pragma once

#include "platform/ProcessProbe.h"

#include <QByteArray>

namespace kestro {

class CommandRunner;

// "ps" for start times, "kill" to end, "lsof" for who holds a port.
class MacProcessProbe final : public ProcessProbe
{
public:
    explicit MacProcessProbe(CommandRunner& runner)
        : m_runner(runner)
    {
    }

    QCoro::Task<QString> startMark(qint64 pid) override;
    QCoro::Task<> end(qint64 pid) override;
    QCoro::Task<PortListener> listenerOn(quint16 port) override;
    QCoro::Task<std::optional<QList<ListeningSocket>>> listeningSockets(QList<quint16> ports,
                                                                        qint64 pid) override;

    // "lsof -F pc" output: "p1234\ncv2ray\n".
    static PortListener parseListing(const QByteArray& output);
    // "lsof -F pn" output: "p1234\nf7\nn127.0.0.1:10808\n", one "n" line per
    // listening socket after the "p" line of its process; those on the ports
    // and every one of `pid`.
    static QList<ListeningSocket> parseListeningSockets(const QByteArray& output,
                                                        const QList<quint16>& ports, qint64 pid);

private:
    CommandRunner& m_runner;
};

} // namespace kestro
