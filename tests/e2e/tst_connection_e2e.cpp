// Connecting for real: the reference service hands out a configuration for
// the development core, the core (Debian's v2ray behind assets/core/linux/kvp)
// tunnels through a local line server, and GNOME's proxy settings follow.
// The app core runs it all without a window, as it does under the shell.
#include "connection/Connection.h"
#include "connection/controller/ApiLineService.h"
#include "connection/core/CoreDeployment.h"
#include "connection/core/CoreFiles.h"
#include "core/AppCore.h"
#include "event/AppConfig.h"
#include "event/EventBus.h"
#include "event/model/ExitAppEvent.h"
#include "l10n/S.h"
#include "platform/ProcessCommandRunner.h"
#include "platform/linux/LinuxProcessProbe.h"
#include "platform/linux/LinuxSystemProxy.h"
#include "prefs/PrefKeys.h"
#include "support/ApiTestEnvironment.h"
#include "support/ConnectionProbes.h"
#include "support/LoopbackHttpServer.h"
#include "support/ServiceWithLineServer.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

using namespace kestro;
using namespace kestro::test;

namespace {

const QString kHost = QStringLiteral("127.0.0.81");

// Fetches a URL through the core's HTTP port, as a browser using the system
// proxy would.
QByteArray fetchThroughProxy(const QString& url)
{
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 10809));
    QNetworkRequest request { QUrl(url) };
    request.setTransferTimeout(3000);
    QNetworkReply* reply = manager.get(request);
    QCoro::waitFor(qCoro(reply).waitForFinished());
    const QByteArray body
        = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    reply->deleteLater();
    return body;
}

} // namespace

class TestConnectionE2E : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<ServiceWithLineServer> m_far;
    std::unique_ptr<ApiTestEnvironment> m_env;
    LoopbackHttpServer m_target;
    QTemporaryDir m_appSupport;
    ProcessCommandRunner m_runner;
    std::unique_ptr<LinuxSystemProxy> m_proxy;
    std::unique_ptr<AppCore> m_core;
    Connection* m_home = nullptr;
    int m_quitStatus = -1;

private slots:
    void initTestCase()
    {
        if (const QString missing = ServiceWithLineServer::missingPrerequisite();
            !missing.isEmpty())
            QSKIP(qPrintable(missing));
        QVERIFY2(portFree(10808) && portFree(10809), "the core's ports 10808/10809 are taken");

        m_far = std::make_unique<ServiceWithLineServer>(kHost, ApiTestEnvironment::kEntry0Port);
        QVERIFY2(m_far->errorText().isEmpty(), qPrintable(m_far->errorText()));

        m_target.setHandler([](const LoopbackHttpServer::Request&) {
            return LoopbackHttpServer::Reply::withType(200, "through the line", "text/plain");
        });
        QVERIFY(m_target.listen(QStringLiteral("127.0.0.1"), 0));

        m_env = std::make_unique<ApiTestEnvironment>(kHost, QStringLiteral("127.0.0.82"),
                                                     QStringLiteral("127.0.0.83"));
        m_env->config.signingSecret = BuildConfig::compiledIn().signingSecret;
        m_env->config.payloadKey = BuildConfig::compiledIn().payloadKey;
        // The service refuses signatures more than a few minutes off its clock.
        m_env->facts.clock = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::system_clock::now().time_since_epoch());
        m_far->service().dev("POST", QStringLiteral("/dev/user"),
                             R"({"email": "e2e@kestro.test", "password": "secret-123"})");
        Login login;
        login.email = QStringLiteral("e2e@kestro.test");
        login.password = QStringLiteral("secret-123");
        const auto signedIn = runToEnd(m_env->client().login(login));
        QVERIFY(!signedIn.failed() && signedIn.value->code == 200);
        PreferencesStore& store = m_env->store();
        QCoro::waitFor(
            store.setString(PrefKeys::pref_api_user_token, *signedIn.value->entities->token));
        QCoro::waitFor(store.setString(PrefKeys::pref_api_user_email, login.email));
        QCoro::waitFor(store.setInt(PrefKeys::pref_api_user_uid, *signedIn.value->entities->uid));

        // The core files go where the client would put them at start-up.
        CoreDeployment deployment(OsKind::Linux, m_appSupport.path(), CoreFiles::kResourceRoot,
                                  m_runner, QString(), nullptr);
        QCoro::waitFor(deployment.deploy());

        m_proxy = std::make_unique<LinuxSystemProxy>(m_runner);
        CoreLauncher::Platform platform;
        platform.os = OsKind::Linux;
        const QString dir = m_appSupport.path();
        platform.coreCommand = [dir](bool tunnel) {
            return CoreFiles::launchCommand(OsKind::Linux, tunnel, dir, QString(), false);
        };
        platform.systemProxy = m_proxy.get();
        platform.probe = std::make_shared<LinuxProcessProbe>(m_runner);
        AppCore::Seams seams;
        seams.facts = &m_env->facts;
        seams.connection = [this, &platform](const SystemFacts&, PreferencesSource preferences,
                                             ScreenContext* screen) {
            return std::make_unique<Connection>(
                std::make_unique<ApiLineService>(screen, m_env->config), std::move(platform),
                std::move(preferences), screen);
        };
        seams.quit = [this](int status) { m_quitStatus = status; };
        m_core = std::make_unique<AppCore>(std::move(seams));
        m_core->attachScreen(&m_env->screen);
        m_core->start();
        m_home = &m_core->connection();
        QTRY_VERIFY_WITH_TIMEOUT(m_home->lines().model().rowCount() > 0, 10000);
    }

    void choosingALineConnectsThroughIt()
    {
        // Global mode: even loopback traffic goes through the line.
        QCoro::waitFor(m_home->mode().selectConnectionMode(QStringLiteral("global")));
        const QModelIndex first = m_home->lines().model().index(0);
        QCoro::waitFor(m_home->lines().selectLine(first.data(LineListModel::LidRole).toString(),
                                                  first.data(LineListModel::NameRole).toString()));
        QTRY_COMPARE_WITH_TIMEOUT(m_home->controller().state(), ConnectionState::Connected, 15000);

        const QString url = QStringLiteral("http://127.0.0.1:%1/hello").arg(m_target.port());
        QTRY_COMPARE_WITH_TIMEOUT(fetchThroughProxy(url), QByteArray("through the line"), 10000);

        QCOMPARE(proxyMode(), QStringLiteral("'manual'"));
        QCOMPARE(gsetting(QStringLiteral("org.gnome.system.proxy.http"), QStringLiteral("host")),
                 QStringLiteral("'127.0.0.1'"));
        QCOMPARE(gsetting(QStringLiteral("org.gnome.system.proxy.http"), QStringLiteral("port")),
                 QStringLiteral("10809"));
    }

    void disconnectingLeavesNoCoreAndNoProxy()
    {
        QCOMPARE(m_home->controller().state(), ConnectionState::Connected);
        const qint64 pid = m_home->launcher().corePid();
        QVERIFY(pid > 0);
        QCoro::waitFor(m_home->controller().stopVPN());
        QCOMPARE(m_home->controller().state(), ConnectionState::Disconnected);
        QCOMPARE(proxyMode(), QStringLiteral("'none'"));
        QTRY_VERIFY(::kill(static_cast<pid_t>(pid), 0) != 0);
        QTRY_VERIFY(portFree(10809));
    }

    // The real core killed once comes back by itself (one restart, the
    // proxy kept); killed again at once, the drop is reported and the proxy
    // switched off.
    void coreKilledWhileConnectedIsRestartedOnceThenSwitchesProxyOff()
    {
        QCoro::waitFor(m_home->controller().startVPN());
        QTRY_COMPARE_WITH_TIMEOUT(m_home->controller().state(), ConnectionState::Connected, 15000);
        QCOMPARE(proxyMode(), QStringLiteral("'manual'"));

        const qint64 first = m_home->launcher().corePid();
        m_env->screen.messages.clear();
        ::kill(static_cast<pid_t>(first), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(m_home->controller().state() == ConnectionState::Connected
                                     && m_home->launcher().corePid() != first
                                     && m_home->launcher().isCoreRunning(),
                                 10000);
        QCOMPARE(proxyMode(), QStringLiteral("'manual'"));
        QVERIFY(m_env->screen.messages.isEmpty());

        ::kill(static_cast<pid_t>(m_home->launcher().corePid()), SIGKILL);
        QTRY_COMPARE_WITH_TIMEOUT(m_home->controller().state(), ConnectionState::Disconnected,
                                  5000);
        QCOMPARE(proxyMode(), QStringLiteral("'none'"));
    }

    // A line whose configuration opens the core to the whole network, or
    // leaves it no port at all: the core is ended, the proxy never set, and
    // the user is told why.
    void hostileConfigurationsNeverConnect_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QString>("message");
        // A configuration that names a listener beyond this device is
        // refused before any core runs; the look at the running core's
        // sockets stays behind it for what no configuration shows
        // (tst_core_launcher).
        QTest::newRow("listens on 0.0.0.0") << QByteArray(R"({"mode": "core_open", "count": 1})")
                                            << S::current().core_configuration_refused();
        QTest::newRow("loopback, and 0.0.0.0 at another port")
            << QByteArray(R"({"mode": "core_open_beside", "count": 1})")
            << S::current().core_configuration_refused();
        QTest::newRow("never listens") << QByteArray(R"({"mode": "core_silent", "count": 1})")
                                       << S::current().core_not_listening();
    }
    void hostileConfigurationsNeverConnect()
    {
        QFETCH(QByteArray, fault);
        QFETCH(QString, message);
        QCOMPARE(m_home->controller().state(), ConnectionState::Disconnected);
        m_far->service().dev("POST", QStringLiteral("/dev/misbehave"), fault);
        m_env->screen.messages.clear();
        QCoro::waitFor(m_home->controller().startVPN());
        // No wait for the core to be seen running: it may be judged and
        // ended between two looks of a polling test. The message says it
        // was started and judged.
        QTRY_COMPARE_WITH_TIMEOUT(m_home->controller().state(), ConnectionState::Disconnected,
                                  10000);
        QCOMPARE(m_env->screen.messages, QStringList { message });
        QCOMPARE(proxyMode(), QStringLiteral("'none'"));
        QTRY_VERIFY(!m_home->launcher().isCoreRunning());
        QTRY_VERIFY(portFree(10808) && portFree(10809) && portFree(10809, QStringLiteral("0.0.0.0"))
                    && portFree(10810, QStringLiteral("0.0.0.0")));
    }

    // A core that takes its time: "Connecting" and no system proxy until it
    // listens, then connected.
    void slowCoreConnectsOnceItListens()
    {
        QTemporaryDir dir;
        const QString slow = dir.filePath(QStringLiteral("slow-v2ray"));
        QFile script(slow);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nsleep 1.5\nexec v2ray \"$@\"\n");
        script.close();
        script.setPermissions(script.permissions() | QFile::ExeOwner);
        // The development core runs what KVP_V2RAY names.
        qputenv("KVP_V2RAY", slow.toUtf8());
        QCoro::waitFor(m_home->controller().startVPN());
        QTRY_VERIFY_WITH_TIMEOUT(m_home->launcher().isCoreRunning(), 10000);
        qunsetenv("KVP_V2RAY");
        QTest::qWait(1000);
        QCOMPARE(m_home->controller().state(), ConnectionState::Connecting);
        QCOMPARE(proxyMode(), QStringLiteral("'none'"));
        QTRY_COMPARE_WITH_TIMEOUT(m_home->controller().state(), ConnectionState::Connected, 5000);
        QCOMPARE(proxyMode(), QStringLiteral("'manual'"));
        QCoro::waitFor(m_home->controller().stopVPN());
        QCOMPARE(proxyMode(), QStringLiteral("'none'"));
    }

    void theExitEventEndsCoreAndProxyBeforeQuitting()
    {
        QCoro::waitFor(m_home->controller().startVPN());
        QTRY_COMPARE_WITH_TIMEOUT(m_home->controller().state(), ConnectionState::Connected, 15000);
        const qint64 pid = m_home->launcher().corePid();
        QCOMPARE(proxyMode(), QStringLiteral("'manual'"));

        AppConfig::GLOBAL_EVENT_BUS().fire(ExitAppEvent {});
        QTRY_COMPARE_WITH_TIMEOUT(m_quitStatus, 0, 10000);
        QCOMPARE(proxyMode(), QStringLiteral("'none'"));
        QTRY_VERIFY(::kill(static_cast<pid_t>(pid), 0) != 0);
        QVERIFY(m_core->isTornDown());
    }

    void cleanupTestCase()
    {
        if (m_home)
            QCoro::waitFor(m_home->controller().stopVPN());
        m_home = nullptr;
        m_core.reset();
        m_env.reset();
        m_far.reset();
    }
};

QTEST_GUILESS_MAIN(TestConnectionE2E)
#include "tst_connection_e2e.moc"
