#include "http/client/ReplyGuard.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace kestro {

void ReplyGuard::prepare(QNetworkRequest& request, const Limits& limits)
{
    // Qt's own policies check the target before the request is repeated
    // there. (Deciding each redirect from the `redirected` signal instead
    // lost the answer after a second hop here, with Qt 6.4.)
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         limits.redirects == Redirects::SameOrigin
                             ? QNetworkRequest::SameOriginRedirectPolicy
                             : QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
}

ReplyGuard* ReplyGuard::watch(QNetworkReply* reply, const Limits& limits)
{
    return new ReplyGuard(reply, limits);
}

ReplyGuard::Breach ReplyGuard::breach() const
{
    if (m_breach != Breach::None)
        return m_breach;
    // A refused redirect: to another origin (or down to http), or to an
    // address that is not on the web at all.
    const QNetworkReply::NetworkError error = m_reply->error();
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (error == QNetworkReply::InsecureRedirectError
        || (error == QNetworkReply::ProtocolUnknownError && status >= 300 && status < 400))
        return Breach::RedirectRefused;
    return Breach::None;
}

QString ReplyGuard::breachText() const
{
    switch (breach()) {
    case Breach::TooLarge:
        return QStringLiteral("answer over %1 bytes").arg(m_limits.maxBytes);
    case Breach::TooSlow:
        return QStringLiteral("no complete answer within %1 ms").arg(m_limits.deadline.count());
    case Breach::RedirectRefused:
        return m_limits.redirects == Redirects::SameOrigin
            ? QStringLiteral("redirect to another origin refused")
            : QStringLiteral("redirect to a non-web or less safe address refused");
    case Breach::None:
        break;
    }
    return QString();
}

ReplyGuard::ReplyGuard(QNetworkReply* reply, const Limits& limits)
    : QObject(reply)
    , m_reply(reply)
    , m_limits(limits)
{
    // Bytes are counted as they arrive, and the network stack holds no more
    // than a small buffer before it waits for them to be taken: a peer that
    // streams faster than the client looks cannot fill the memory.
    reply->setReadBufferSize(kReadBuffer);
    connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyGuard::checkAnnouncedSize);
    connect(reply, &QNetworkReply::readyRead, this, &ReplyGuard::drain);
    // Connected before anyone waiting for the reply: the body is complete
    // when they hear of the end.
    connect(reply, &QNetworkReply::finished, this, &ReplyGuard::drain);
    if (limits.deadline.count() > 0) {
        auto* deadline = new QTimer(this);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this] { cutOff(Breach::TooSlow); });
        deadline->start(limits.deadline);
    }
}

void ReplyGuard::checkAnnouncedSize()
{
    // Only a hint to give up early: a peer may lie about the length or send
    // none, so what arrives is counted as well.
    const QVariant announced = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && announced.toLongLong() > m_limits.maxBytes)
        cutOff(Breach::TooLarge);
}

void ReplyGuard::drain()
{
    if (m_breach == Breach::TooLarge)
        return;
    m_body += m_reply->read(m_limits.maxBytes + 1 - m_body.size());
    if (m_body.size() > m_limits.maxBytes) {
        m_body.clear();
        m_body.squeeze();
        if (m_reply->isFinished())
            m_breach = Breach::TooLarge;
        else
            cutOff(Breach::TooLarge);
    }
}

void ReplyGuard::cutOff(Breach breach)
{
    if (m_breach != Breach::None || m_reply->isFinished())
        return;
    m_breach = breach;
    m_reply->abort();
}

} // namespace kestro
