#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>

class QNetworkReply;
class QNetworkRequest;

namespace kestro {

// Holds one reply from outside to what it may do: how many bytes it may
// deliver, how long it may take in all and where a redirect may lead.
// QNetworkReply keeps a whole answer in memory, its transfer timeout only
// notices silence, and on a redirect it repeats the request, headers and
// all, at the new address; a peer that streams forever, trickles or
// redirects elsewhere is cut off here instead.
//
// The guard is a child of the reply it watches, so its deadline goes with
// the reply and wakes nothing once the exchange is over.
class ReplyGuard : public QObject
{
public:
    enum class Redirects {
        // Scheme, host and port unchanged: for requests that carry a token,
        // a signed query or a body meant for that host only.
        SameOrigin,
        // Any http(s) address, never from https down to http: for public
        // files that may live on another host (a CDN).
        AnyWeb,
    };

    enum class Breach { None, TooLarge, TooSlow, RedirectRefused };

    struct Limits
    {
        qint64 maxBytes;
        // The whole exchange, from sending to the last byte.
        std::chrono::milliseconds deadline;
        Redirects redirects;
    };

    static constexpr int kMaxRedirects = 5;

    // Must be applied before the request is sent: it leaves every redirect
    // to the guard's decision.
    static void prepare(QNetworkRequest& request);
    // Starts watching `reply` (sent with a prepared request) under `limits`.
    static ReplyGuard* watch(QNetworkReply* reply, const Limits& limits);

    static bool sameOrigin(const QUrl& from, const QUrl& to);
    static bool mayRedirect(Redirects rule, const QUrl& from, const QUrl& to);

    // What ended the reply, if the guard did.
    Breach breach() const { return m_breach; }
    // For the debug log: what the breach was, without the address.
    QString breachText() const;

private:
    ReplyGuard(QNetworkReply* reply, const Limits& limits);

    void checkSize();
    void onRedirected(const QUrl& to);
    void cutOff(Breach breach);

    QNetworkReply* m_reply;
    Limits m_limits;
    QUrl m_current;
    Breach m_breach = Breach::None;
};

} // namespace kestro
