/*
 * Watches a network reply through its signals and aborts it when it breaks a limit. prepare() must
 * run before the request is sent, since it makes each redirect wait for redirectAllowed(); watch()
 * then attaches a guard whose size, redirect and timer handlers report to cutOff(). The first
 * breach recorded there stays and is what breachText() describes.
 */
#include "util/ReplyGuard.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace kestro {

namespace {

bool isWeb(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

// Fills in the scheme's default, so an https address without a port and one with :443 both give
// 443 and count as the same origin.
int effectivePort(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1);
}

} // namespace

void ReplyGuard::prepare(QNetworkRequest& request)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
}

ReplyGuard* ReplyGuard::watch(QNetworkReply* reply, const Limits& limits)
{
    Q_ASSERT(reply->request().attribute(QNetworkRequest::RedirectPolicyAttribute).toInt()
             == QNetworkRequest::UserVerifiedRedirectPolicy);
    return new ReplyGuard(reply, limits);
}

bool ReplyGuard::sameOrigin(const QUrl& from, const QUrl& to)
{
    // Host names compare without case; QUrl has already lowered them.
    return from.scheme().compare(to.scheme(), Qt::CaseInsensitive) == 0 && from.host() == to.host()
        && effectivePort(from) == effectivePort(to);
}

bool ReplyGuard::mayRedirect(Redirects rule, const QUrl& from, const QUrl& to)
{
    if (!isWeb(to))
        return false;
    if (rule == Redirects::SameOrigin)
        return sameOrigin(from, to);
    // Under AnyWeb a change of host or a step from http up to https passes.
    const bool downgrade = from.scheme().compare(u"https", Qt::CaseInsensitive) == 0
        && to.scheme().compare(u"http", Qt::CaseInsensitive) == 0;
    return !downgrade;
}

QString ReplyGuard::breachText() const
{
    switch (m_breach) {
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
    , m_current(reply->request().url())
{
    connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyGuard::checkSize);
    connect(reply, &QNetworkReply::readyRead, this, &ReplyGuard::checkSize);
    connect(reply, &QNetworkReply::redirected, this, &ReplyGuard::onRedirected);
    // A deadline of zero or less starts no timer, so the exchange then has no overall limit.
    if (limits.deadline.count() > 0) {
        auto* deadline = new QTimer(this);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this] { cutOff(Breach::TooSlow); });
        deadline->start(limits.deadline);
    }
}

// bytesAvailable() counts only bytes not yet read, so the limit covers the whole body only while
// nobody reads from the reply before it ends. Exactly maxBytes is still accepted.
void ReplyGuard::checkSize()
{
    // An announced length is only a hint to give up early: a peer may lie
    // about it or send none, so what has arrived is counted as well.
    const QVariant announced = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if ((announced.isValid() && announced.toLongLong() > m_limits.maxBytes)
        || m_reply->bytesAvailable() > m_limits.maxBytes)
        cutOff(Breach::TooLarge);
}

void ReplyGuard::onRedirected(const QUrl& to)
{
    // Compared with the hop it leaves, kept here: the reply's own address
    // may already show the target by now.
    const QUrl target = m_current.resolved(to);
    if (!mayRedirect(m_limits.redirects, m_current, target)) {
        cutOff(Breach::RedirectRefused);
        return;
    }
    // Each hop is judged against the one before it, not the first: after http to https, a further
    // step to http is refused.
    m_current = target;
    emit m_reply->redirectAllowed();
}

void ReplyGuard::cutOff(Breach breach)
{
    if (m_breach != Breach::None || m_reply->isFinished())
        return;
    // Recorded before abort(), which makes the reply emit finished(): code resumed by that signal
    // must already see the reason.
    m_breach = breach;
    m_reply->abort();
}

} // namespace kestro
