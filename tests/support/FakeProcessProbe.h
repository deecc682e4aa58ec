#pragma once

#include "platform/ProcessProbe.h"

#include <functional>

namespace kestro::test {

// A process probe whose listening sockets the test decides. Until the test
// sets `sockets`, every look finds nothing listening: a core that has not
// opened its ports yet.
class FakeProcessProbe final : public ProcessProbe
{
public:
    QCoro::Task<QString> startMark(qint64) override { co_return QString(); }
    QCoro::Task<> end(qint64) override { co_return; }
    QCoro::Task<PortListener> listenerOn(quint16) override { co_return holder; }
    QCoro::Task<std::optional<QList<ListeningSocket>>> listeningSockets(QList<quint16>,
                                                                        qint64) override
    {
        ++looks;
        if (!sockets)
            co_return QList<ListeningSocket> {};
        co_return sockets();
    }

    std::function<std::optional<QList<ListeningSocket>>()> sockets;
    PortListener holder;
    int looks = 0;
};

} // namespace kestro::test
