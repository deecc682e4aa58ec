/*
 * Runs a Python script as a child process and talks to it over HTTP. The constructor blocks until
 * the script prints its address on its first line; after that the object holds either a base URL
 * or an error text, not both. Requests go to that URL, so they make sense only once isRunning() is
 * true. The destructor ends the child.
 */
#include "support/RefService.h"

#include <QCoroNetworkReply>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QUrl>

#include <signal.h>
#include <sys/prctl.h>

namespace kestro::test {

RefService::RefService(const QString& host, quint16 port, const QStringList& extraArguments)
    : m_process(std::make_unique<QProcess>())
{
    const QString script = QStringLiteral(KESTRO_SOURCE_DIR "/refservice/kestro_refservice.py");
    QStringList arguments { script,
                            QStringLiteral("--host"),
                            host,
                            QStringLiteral("--port"),
                            QString::number(port),
                            QStringLiteral("--quiet") };
    arguments += extraArguments;
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    // A test that crashes must not leave the service holding its address.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process->start(QStringLiteral("python3"), arguments);
    if (!m_process->waitForStarted(5000)) {
        m_error = QStringLiteral("python3 did not start");
        return;
    }
    // The 15 seconds cover the whole wait: a pass gets only what remains of them. A wait that
    // fails while the process still runs goes round again until the deadline.
    const QDeadlineTimer deadline(15000);
    QByteArray output;
    while (!deadline.hasExpired() && !output.contains('\n')) {
        if (!m_process->waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            if (m_process->state() == QProcess::NotRunning)
                break;
        }
        output += m_process->readAllStandardOutput();
    }
    // Without a newline indexOf() gives -1 and left(-1) is empty, so a half-printed address takes
    // the error path.
    const QByteArray first = output.left(output.indexOf('\n')).trimmed();
    if (!first.startsWith("listening on ")) {
        m_error = QStringLiteral("service did not start: ")
            + QString::fromUtf8(first + m_process->readAllStandardError());
        return;
    }
    m_baseUrl = QString::fromUtf8(first.mid(qstrlen("listening on ")));
}

RefService::~RefService()
{
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000))
            m_process->kill();
    }
}

bool RefService::isRunning() const
{
    // The address outlives the process, so both are checked.
    return !m_baseUrl.isEmpty() && m_process->state() == QProcess::Running;
}

QString RefService::baseUrl() const
{
    return m_baseUrl;
}

QJsonDocument RefService::dev(const QByteArray& method, const QString& path,
                              const QByteArray& jsonBody) const
{
    // The reply belongs to this local manager, so its body is read before returning. A failed
    // request without a JSON body gives a null document.
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(m_baseUrl + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(10000);
    QNetworkReply* reply = manager.sendCustomRequest(request, method, jsonBody);
    QCoro::waitFor(qCoro(reply).waitForFinished());
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
    reply->deleteLater();
    return document;
}

} // namespace kestro::test
