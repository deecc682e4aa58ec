/*
 * Starts a service and then a v2ray process that takes its configuration from that service. The
 * constructor goes strictly in order and stops at the first failure it notices, with an error
 * text, so the second process may not exist. errorText() has to be checked before the pair is
 * used.
 */
#include "support/ServiceWithLineServer.h"

#include "support/ConnectionProbes.h"

#include <QJsonDocument>
#include <QStandardPaths>

#include <signal.h>
#include <sys/prctl.h>

namespace kestro::test {

QString ServiceWithLineServer::missingPrerequisite()
{
    if (QStandardPaths::findExecutable(QStringLiteral("v2ray")).isEmpty())
        return QStringLiteral(
            "needs v2ray on PATH (scripts/test.sh puts the development core there)");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return QStringLiteral("needs a session bus for gsettings (scripts/with-session.sh)");
    return {};
}

ServiceWithLineServer::ServiceWithLineServer(const QString& host, quint16 port)
{
    // Picked before either process starts, because the service has to be told the address its line
    // server will have.
    const quint16 linePort = freePort();
    m_service = std::make_unique<RefService>(
        host, port,
        QStringList { QStringLiteral("--line-server"),
                      QStringLiteral("127.0.0.1:%1").arg(linePort) });
    if (!m_service->isRunning()) {
        m_error = m_service->errorText();
        return;
    }
    const QJsonDocument lineConfig
        = m_service->dev("GET", QStringLiteral("/dev/line-server-config"));
    m_lineServer = std::make_unique<QProcess>();
    // Gone with the test process, even when it crashes.
    m_lineServer->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_lineServer->start(QStringLiteral("v2ray"),
                        { QStringLiteral("-config"), QStringLiteral("stdin:") });
    if (!m_lineServer->waitForStarted()) {
        m_error = QStringLiteral("the line server did not start: ") + m_lineServer->errorString();
        return;
    }
    m_lineServer->write(lineConfig.toJson());
    // v2ray reads its configuration from standard input; closing the channel marks the end of it.
    m_lineServer->closeWriteChannel();
}

ServiceWithLineServer::~ServiceWithLineServer()
{
    // Null when the service failed to start.
    if (m_lineServer && m_lineServer->state() != QProcess::NotRunning) {
        m_lineServer->terminate();
        m_lineServer->waitForFinished(3000);
    }
}

} // namespace kestro::test
