#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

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
        // Scheme, host and port unchanged (a port written out counts as
        // another one): for requests that carry a token, a signed query or a
        // body meant for that host only.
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
    // What the network stack may hold for the reply before it stops reading
    // the socket; the guard drains it into its own body as it comes.
    static constexpr qint64 kReadBuffer = 64 * 1024;

    // Applied before the request is sent: the redirect rule is enforced by
    // the network stack itself, before anything goes to the new address.
    static void prepare(QNetworkRequest& request, const Limits& limits);
    // Starts watching `reply` (sent with a prepared request) under `limits`
    // and takes over reading its body: read it from body(), not the reply.
    static ReplyGuard* watch(QNetworkReply* reply, const Limits& limits);

    // The body received, complete once the reply has finished; empty when
    // it was too large.
    const QByteArray& body() const { return m_body; }

    // What ended the reply, if one of the limits did.
    Breach breach() const;
    // For the debug log: what the breach was, without the address.
    QString breachText() const;

private:
    ReplyGuard(QNetworkReply* reply, const Limits& limits);

    void checkAnnouncedSize();
    void drain();
    void cutOff(Breach breach);

    QNetworkReply* m_reply;
    Limits m_limits;
    Breach m_breach = Breach::None;
    QByteArray m_body;
};

} // namespace kestro
