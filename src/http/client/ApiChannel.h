#pragma once

#include "http/client/ApiRequest.h"
#include "http/client/BaseInterceptor.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace kestro {

// One client's way to the service: a base URL, an HTTP stack and the
// interceptor every request and answer passes through. Built per call by
// APIClient and shared by the copies of its RestClient.
class ApiChannel : public std::enable_shared_from_this<ApiChannel>
{
public:
    // Without any traffic for this long, connecting or waiting for the answer
    // gives up and the request counts as unanswered.
    static constexpr std::chrono::milliseconds kTimeout { 10000 };
    // The whole exchange: a peer that sends a byte now and then never lets
    // the silence time-out fire.
    static constexpr std::chrono::milliseconds kDeadline { 30000 };
    // Far above any answer of the service (the line list is the largest,
    // a few KiB); an answer that grows past it is cut off, not kept.
    static constexpr qint64 kMaxAnswerBytes = 4 * 1024 * 1024;

    // Tests shorten the timeout of channels built afterwards; zero restores it.
    static void setTimeoutForTesting(std::chrono::milliseconds timeout);
    // The same for the deadline of the whole exchange.
    static void setDeadlineForTesting(std::chrono::milliseconds deadline);

    ApiChannel(QString baseUrl, BaseInterceptor interceptor);
    ~ApiChannel();

    ApiChannel(const ApiChannel&) = delete;
    ApiChannel& operator=(const ApiChannel&) = delete;

    const QString& baseUrl() const { return m_baseUrl; }

    // Sends the request and returns the answer's JSON object. Throws
    // ApiRequestError when no usable answer came; the interceptor has then
    // already reported it.
    QCoro::Task<QJsonObject> exchange(ApiRequest request);

private:
    struct ManagerDeleter
    {
        void operator()(QNetworkAccessManager* manager) const;
    };

    QString m_baseUrl;
    BaseInterceptor m_interceptor;
    std::unique_ptr<QNetworkAccessManager, ManagerDeleter> m_manager;
    std::chrono::milliseconds m_timeout;
    std::chrono::milliseconds m_deadline;
};

} // namespace kestro
