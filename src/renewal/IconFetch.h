#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QUrl>

#include <chrono>

class QNetworkAccessManager;

namespace kestro {

// Fetches a picture the service names by address (a payment method's icon).
// Outside content: only http and https are fetched (redirects included), the
// body is capped and the whole wait is bounded, not only a silence. Whatever
// goes wrong gives an empty result, which the screen draws as a blank space.
namespace IconFetch {

inline constexpr qint64 kMaxBytes = 256 * 1024;
// From sending to the last byte.
inline constexpr std::chrono::milliseconds kTimeout { 10000 };

bool isFetchable(const QUrl& url);
QCoro::Task<QByteArray> fetch(QNetworkAccessManager* manager, QUrl url, qint64 maxBytes = kMaxBytes,
                              std::chrono::milliseconds timeout = kTimeout);

} // namespace IconFetch

} // namespace kestro
