/*
 * Turns bytes from loopback sockets into recorded requests and scripted replies, driven by the Qt
 * event loop of the thread that uses it. Incoming data collects in a buffer per socket until a
 * request is whole; the handler then picks a reply, which is sent at once, kept for releaseHeld(),
 * dropped, or streamed in chunks. Tests therefore have to keep events running, as
 * waitForRequests() does, for anything to arrive.
 */
#include "support/LoopbackHttpServer.h"

#include <QDeadlineTimer>
#include <QList>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <utility>

namespace kestro::test {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer()
{
    // A handler must be in place before the first request, because onReadable() calls it without
    // checking for an empty function.
    answerAlways(Reply::json(R"({"code":200})"));
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { onConnection(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    m_server.close();
    // The sockets' handlers reach into members that are gone by the time the
    // server's children are destroyed.
    const QList<QTcpSocket*> sockets = m_server.findChildren<QTcpSocket*>();
    // Handlers are cut first, since deleting a connected socket can emit disconnected, which would
    // touch m_buffers. Stream timers are children of their socket and go with it.
    for (QTcpSocket* socket : sockets) {
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
        delete socket;
    }
}

bool LoopbackHttpServer::listen(const QString& address, quint16 port)
{
    // The text is parsed, not resolved, so a host name such as "localhost" gives a null address
    // and is refused. Port 0 lets the system choose one, which port() then reports.
    const QHostAddress host(address);
    if (!host.isLoopback())
        return false;
    return m_server.listen(host, port);
}

QString LoopbackHttpServer::address() const
{
    return m_server.serverAddress().toString();
}

quint16 LoopbackHttpServer::port() const
{
    return m_server.serverPort();
}

void LoopbackHttpServer::setHandler(std::function<Reply(const Request&)> handler)
{
    m_handler = std::move(handler);
}

void LoopbackHttpServer::answerAlways(const Reply& reply)
{
    m_handler = [reply](const Request&) { return reply; };
}

// `count` is a total since construction, as requests are never cleared: after two requests, pass 3
// to wait for the next one.
bool LoopbackHttpServer::waitForRequests(int count, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (m_requests.size() < count && !deadline.hasExpired())
        QTest::qWait(10);
    return m_requests.size() >= count;
}

void LoopbackHttpServer::onConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket,
                         [this, socket] { onReadable(socket); });
        // The entry is keyed by pointer, so it must go before the address can be reused by another
        // socket. Deletion is deferred because this runs inside the socket's own signal.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void LoopbackHttpServer::onReadable(QTcpSocket* socket)
{
    // One read may bring half a request or several, so what is left over stays here for the next
    // readyRead.
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    // Keep-alive: a client may send its next request on the same connection.
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;

        Request request;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // Lines without a colon, or with nothing before it, are skipped. A repeated header
            // keeps its last value.
            const qsizetype colon = lines.at(i).indexOf(':');
            if (colon > 0)
                request.headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                                       lines.at(i).mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // With the header end at 40 and a length of 12, the request is whole at 40 + 4 + 12 = 56
        // bytes. Nothing has been removed yet, so the next read parses the headers again from the
        // start.
        if (buffer.size() < headerEnd + 4 + length)
            return; // the body is still on its way
        request.body = buffer.mid(headerEnd + 4, length);
        // Drops exactly this request, so that one sent right behind it starts at offset 0 in the
        // next round.
        buffer.remove(0, headerEnd + 4 + length);
        m_requests.append(request);

        const Reply reply = m_handler(request);
        if (reply.silent)
            continue;
        if (reply.held) {
            // The client may hang up before the release; the QPointer then becomes null instead of
            // dangling.
            m_held.append({ QPointer<QTcpSocket>(socket), reply });
            continue;
        }
        send(socket, reply);
    }
}

int LoopbackHttpServer::releaseHeld()
{
    int sent = 0;
    // Takes the whole list first, so replies for closed connections are dropped too. With three
    // held and one client gone, this returns 2 and heldCount() is 0.
    const auto held = std::exchange(m_held, {});
    for (const auto& [socket, reply] : held) {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            continue;
        send(socket, reply);
        ++sent;
    }
    return sent;
}

void LoopbackHttpServer::send(QTcpSocket* socket, const Reply& reply)
{
    if (reply.stream) {
        startStream(socket, reply);
        return;
    }
    // The length is sent even for an empty body: on a connection that stays open, the client needs
    // it to know where the answer ends.
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
        + reasonPhrase(reply.status)
        + "\r\nContent-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    if (!reply.contentType.isEmpty())
        out += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto& [name, value] : reply.extraHeaders)
        out += name + ": " + value + "\r\n";
    out += "\r\n" + reply.body;
    socket->write(out);
}

void LoopbackHttpServer::startStream(QTcpSocket* socket, const Reply& reply)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
        + reasonPhrase(reply.status) + "\r\nTransfer-Encoding: chunked\r\n";
    if (!reply.contentType.isEmpty())
        head += "Content-Type: " + reply.contentType + "\r\n";
    socket->write(head + "\r\n");

    // Owned by the socket: a client that hangs up ends the stream.
    auto* pacer = new QTimer(socket);
    pacer->setInterval(reply.stream->intervalMs);
    const QByteArray piece(reply.stream->pieceBytes, ' ');
    // Chunk sizes are in hexadecimal: a piece of 1024 bytes is framed as "400", a line break, the
    // piece and a line break, 1031 bytes in all. pieceBytes must be above zero, as a chunk of size
    // 0 ends the body.
    const QByteArray chunk = QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    // Shared because the connection stores its own copy of the lambda; the direct call below and
    // the later signals have to count down together.
    auto left = std::make_shared<qint64>(reply.stream->pieces);
    const QByteArray tail = reply.body.isEmpty()
        ? QByteArray("0\r\n\r\n")
        : QByteArray::number(reply.body.size(), 16) + "\r\n" + reply.body + "\r\n0\r\n\r\n";
    const auto writeMore = [this, socket, pacer, chunk, piece, tail, left] {
        // Without pauses, the socket's buffer is topped up only as the
        // client drains it, so this side's memory stays small.
        while (*left > 0 && socket->bytesToWrite() < 4 * chunk.size()) {
            socket->write(chunk);
            m_streamed += piece.size();
            --*left;
            // One piece per tick, so the tail gets a tick of its own: three pieces are followed by
            // the tail on the fourth tick at the earliest.
            if (pacer->interval() > 0)
                return;
        }
        // Setting the count to -1 afterwards keeps later bytesWritten signals, including the one
        // for the tail, from sending the tail again.
        if (*left == 0) {
            pacer->stop();
            socket->write(tail);
            *left = -1;
        }
    };
    if (reply.stream->intervalMs > 0) {
        QObject::connect(pacer, &QTimer::timeout, socket, writeMore);
        pacer->start();
    } else {
        // Here the timer never starts and serves as the connection's context object. The first
        // call fills the buffer, and each bytesWritten then tops it up.
        QObject::connect(socket, &QTcpSocket::bytesWritten, pacer, writeMore);
        writeMore();
    }
}

} // namespace kestro::test
