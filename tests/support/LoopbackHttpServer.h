#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QTcpServer>

#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

namespace kestro::test {

// A minimal HTTP/1.1 server on a loopback address for tests of the API client.
// Records every request and answers each one from a script: a status and
// body, or silence (accept and never answer). Connections stay open for
// further requests, as HTTP/1.1 clients expect. Only 127.0.0.0/8 addresses
// are accepted.
class LoopbackHttpServer
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray target; // path and query exactly as sent
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;

        QByteArray path() const
        {
            const qsizetype mark = target.indexOf('?');
            return mark < 0 ? target : target.left(mark);
        }
        QByteArray query() const
        {
            const qsizetype mark = target.indexOf('?');
            return mark < 0 ? QByteArray() : target.mid(mark + 1);
        }
        bool hasHeader(const QByteArray& name) const { return headers.contains(name.toLower()); }
        QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    };

    struct Reply
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        QList<std::pair<QByteArray, QByteArray>> extraHeaders;
        bool silent = false; // accept the request and never answer
        bool held = false; // answered only when the test calls releaseHeld()

        // A body sent in pieces without an announced length (chunked): first
        // `pieces` pieces of `pieceBytes` spaces, one every `intervalMs` (0:
        // as fast as the client takes them), then `body`. JSON and the
        // update document's reader skip the spaces, so a client without
        // limits ends up with a valid answer, only much later or much larger.
        struct Stream
        {
            qint64 pieceBytes = 0;
            qint64 pieces = 0;
            int intervalMs = 0;
        };
        std::optional<Stream> stream;

        static Reply json(const QByteArray& body, int status = 200)
        {
            Reply reply;
            reply.status = status;
            reply.body = body;
            return reply;
        }
        static Reply withType(int status, const QByteArray& body, const QByteArray& contentType)
        {
            Reply reply = json(body, status);
            reply.contentType = contentType;
            return reply;
        }
        static Reply never()
        {
            Reply reply;
            reply.silent = true;
            return reply;
        }
        // This answer, kept back until the test releases it.
        static Reply heldBack(Reply reply)
        {
            reply.held = true;
            return reply;
        }
        static Reply redirect(int status, const QByteArray& location)
        {
            Reply reply = withType(status, QByteArray(), QByteArray());
            reply.extraHeaders.append({ "Location", location });
            return reply;
        }
        static Reply streamed(const QByteArray& body, Stream stream)
        {
            Reply reply = json(body);
            reply.stream = stream;
            return reply;
        }
    };

    LoopbackHttpServer();
    ~LoopbackHttpServer();

    // False when the address is not loopback or the port is taken.
    bool listen(const QString& address, quint16 port);
    QString address() const;
    quint16 port() const;

    // Answers every later request; the default answers 200 {"code":200}.
    void setHandler(std::function<Reply(const Request&)> handler);
    void answerAlways(const Reply& reply);

    // Sends the answers kept back so far (Reply::heldBack), oldest first, on
    // the connections still open; returns how many were sent.
    int releaseHeld();
    int heldCount() const { return int(m_held.size()); }

    const QList<Request>& requests() const { return m_requests; }
    // Processes events until `count` requests have arrived or `timeoutMs` passed.
    bool waitForRequests(int count, int timeoutMs = 5000);
    // Bytes of streamed bodies written so far, all connections together.
    qint64 streamedBytes() const { return m_streamed; }

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);
    void startStream(QTcpSocket* socket, const Reply& reply);
    void send(QTcpSocket* socket, const Reply& reply);

    QTcpServer m_server;
    std::function<Reply(const Request&)> m_handler;
    QList<Request> m_requests;
    QMap<QTcpSocket*, QByteArray> m_buffers;
    QList<std::pair<QPointer<QTcpSocket>, Reply>> m_held;
    qint64 m_streamed = 0;
};

} // namespace kestro::test
