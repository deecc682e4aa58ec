#pragma once

#include <QCoroTask>
#include <QUrl>

#include <chrono>

namespace kestro {

// Whether the internet is reachable: one GET of a connectivity-check endpoint
// (an address that answers 204 with an empty body), through the system's
// proxy settings so that it travels the way a browser's request would.
class ConnectivityCheck
{
public:
    // The whole check: a peer that never finishes its answer must not keep
    // the busy indicator turning.
    static constexpr std::chrono::milliseconds kDeadline { 30000 };
    // Only the status counts; a portal page may come with a body, an
    // endless one is cut off.
    static constexpr qint64 kMaxBytes = 1024 * 1024;

    explicit ConnectivityCheck(QUrl endpoint, std::chrono::milliseconds timeout = kDeadline);

    // Milliseconds from sending to the answer when the answer is 200 or 204
    // (a captive portal's 200 counts), else -1. Never throws. A success is at
    // least 1: callers read 0 as failure, and a loopback answer can be faster
    // than a millisecond.
    QCoro::Task<int> run() const;

private:
    QUrl m_endpoint;
    std::chrono::milliseconds m_timeout;
};

} // namespace kestro
