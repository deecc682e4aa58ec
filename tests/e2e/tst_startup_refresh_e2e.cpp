// The shipped start-up of a signed-in client against a service that retires
// the stored token the moment its refresh hands out a new one, and answers
// that refresh late: every signed-in call of the start meets the retired
// token unless it waits for the new one. The client must stay signed in,
// load the account, devices and lines, keep the new token, and have nothing
// refused; a quit while the refresh is out must still keep the new token.
#include "app/MyApp.h"
#include "app/shell/Base.h"
#include "app/shell/ShellTray.h"
#include "connection/Connection.h"
#include "core/AppCore.h"
#include "http/client/APIClient.h"
#include "locale/CurrentLocale.h"
#include "prefs/PrefKeys.h"
#include "session/Session.h"
#include "support/ApiTestEnvironment.h"
#include "support/ConnectionProbes.h"
#include "support/RefService.h"
#include "support/TestPreferences.h"
#include "widgets/TrayAvailability.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

using namespace kestro;
using namespace kestro::test;

namespace {

// Host A of the compiled-in build configuration.
const QString kServiceHost = QStringLiteral("127.0.0.1");
const QString kEmail = QStringLiteral("returning@kestro.test");
const QString kPassword = QStringLiteral("returning-1");
const QString kTokenKey = PrefKeys::pref_api_user_token;

// The signed-in calls every start makes, by the path's last part.
const QStringList kSignedInCalls { QStringLiteral("info"), QStringLiteral("devices"),
                                   QStringLiteral("lines") };

QString endpointOf(const QJsonObject& request)
{
    return request.value(QLatin1String("path")).toString().section(u'/', 4);
}

QCoro::Task<ResultUser> signInAsUser()
{
    Login login;
    login.email = kEmail;
    login.password = kPassword;
    RestClient client = co_await APIClient::create(nullptr, BuildConfig::compiledIn());
    co_return co_await client.login(login);
}

QCoro::Task<ResultDevices> devicesWithTheStoredToken()
{
    RestClient client = co_await APIClient::create(nullptr, BuildConfig::compiledIn());
    co_return co_await client.devices();
}

} // namespace

class TestStartupRefreshE2E : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<RefService> m_service;
    std::unique_ptr<TestPreferences> m_prefs;
    std::unique_ptr<CurrentLocale> m_locale;
    std::unique_ptr<MyApp> m_app;

    Base& base() const { return *m_app->mainWindow(); }

    // The service retires the token at the refresh, which it answers
    // `delay` seconds later; once.
    void retireTokenAtTheRefresh(double delay)
    {
        const QJsonObject fault { { QStringLiteral("mode"), QStringLiteral("retire_token") },
                                  { QStringLiteral("delay"), delay },
                                  { QStringLiteral("count"), 1 } };
        const QJsonDocument answer = m_service->dev("POST", QStringLiteral("/dev/misbehave"),
                                                    QJsonDocument(fault).toJson());
        QCOMPARE(answer.object().value(QLatin1String("mode")).toString(),
                 QStringLiteral("retire_token"));
    }

    QJsonArray requestsSince(qsizetype first) const
    {
        const QJsonArray all = m_service->dev("GET", QStringLiteral("/dev/requests")).array();
        QJsonArray since;
        for (qsizetype i = first; i < all.size(); ++i)
            since.append(all.at(i));
        return since;
    }

    qsizetype requestCount() const
    {
        return m_service->dev("GET", QStringLiteral("/dev/requests")).array().size();
    }

    // The next run of the client: the store read anew from its file and
    // vault (unless `restarted`), the shipped window and start-up.
    void startClient(bool restarted = false)
    {
        if (!restarted)
            m_prefs->restart();
        m_locale = std::make_unique<CurrentLocale>();
        m_app = std::make_unique<MyApp>(*qobject_cast<QApplication*>(QCoreApplication::instance()),
                                        *m_locale);
        m_app->start();
        QVERIFY(QTest::qWaitForWindowExposed(&base()));
    }

    void stopClient()
    {
        m_app.reset();
        m_locale.reset();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(portFree(ApiTestEnvironment::kEntry0Port, kServiceHost),
                 "127.0.0.1:5087 is taken (is scripts/run.sh running?)");
        m_service = std::make_unique<RefService>(kServiceHost, ApiTestEnvironment::kEntry0Port);
        QVERIFY2(m_service->isRunning(), qPrintable(m_service->errorText()));
        m_service->dev(
            "POST", QStringLiteral("/dev/user"),
            QStringLiteral(R"({"email": "%1", "password": "%2"})").arg(kEmail, kPassword).toUtf8());
        m_prefs = std::make_unique<TestPreferences>();
        // The offscreen platform has no tray; the window behaves as on a
        // desktop that shows one, so its Exit is there to quit with.
        TrayAvailability::overrideForTesting(true);

        // An earlier run signed in: what it left behind is all the next
        // start has.
        const auto signedIn = runToEnd(signInAsUser());
        QVERIFY(!signedIn.failed());
        QCOMPARE(signedIn.value->code, 200);
        const UserInfo& user = *signedIn.value->entities;
        QVERIFY(user.token && user.uid);
        PreferencesStore& store = m_prefs->store();
        QCoro::waitFor(store.setString(PrefKeys::pref_api_user_email, kEmail));
        QCoro::waitFor(store.setString(kTokenKey, *user.token));
        QCoro::waitFor(store.setInt(PrefKeys::pref_api_user_uid, *user.uid));
        QCOMPARE(m_prefs->vaultEntry(kTokenKey), std::optional(*user.token));
    }

    void signedInStartWaitsForTheNewToken()
    {
        const std::optional<QString> old = m_prefs->vaultEntry(kTokenKey);
        QVERIFY(old);
        retireTokenAtTheRefresh(2.0);
        const qsizetype first = requestCount();

        // On a desktop the account and devices pages can make their first
        // calls after the start-up routine has sent the refresh (the window's
        // first frame, which builds them, comes later); offscreen they come
        // first. So the refresh is out, and has retired the old token, before
        // the client builds its window; the start-up routine then finds it
        // out and sends no second one.
        m_prefs->restart();
        Session::instance().startTokenRefresh(nullptr);
        QTest::qWait(300);
        QVERIFY(Session::instance().isRefreshingToken());
        startClient(true);
        QTRY_VERIFY_WITH_TIMEOUT(base().isInitialized(), 15000);
        Connection& connection = m_app->core().connection();
        // Every page's first load, after the refresh has answered.
        QTRY_VERIFY_WITH_TIMEOUT(m_prefs->store().getString(PrefKeys::pref_api_user_info)
                                     && m_prefs->store().getString(PrefKeys::pref_api_user_devices)
                                     && connection.lines().model().rowCount() > 0,
                                 15000);
        QTRY_VERIFY(!Session::instance().isRefreshingToken());

        QVERIFY(Session::instance().isSignedIn());
        const std::optional<QString> fresh = m_prefs->vaultEntry(kTokenKey);
        QVERIFY(fresh && !fresh->isEmpty());
        QVERIFY(fresh != old);
        QCOMPARE(m_prefs->store().getString(PrefKeys::pref_api_user_email), std::optional(kEmail));

        // Nothing was refused: every signed-in call carried a token the
        // service knew, and each of the start's calls was answered. (Public
        // calls may carry the retired token: the service ignores it there.)
        const QJsonArray requests = requestsSince(first);
        QStringList answered;
        bool refreshed = false;
        for (const QJsonValue& value : requests) {
            const QJsonObject request = value.toObject();
            const QString endpoint = endpointOf(request);
            const QString what = endpoint + u' '
                + QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));
            QVERIFY2(request.value(QLatin1String("status")).toInt() == 200, qPrintable(what));
            const QString token = request.value(QLatin1String("token")).toString();
            if (endpoint == u"islogin") {
                refreshed = request.value(QLatin1String("fault")).toString() == u"retire_token";
            } else if (kSignedInCalls.contains(endpoint)) {
                QCOMPARE(token, QStringLiteral("valid"));
                answered.append(endpoint);
            }
        }
        QVERIFY(refreshed);
        for (const QString& call : kSignedInCalls)
            QVERIFY2(answered.contains(call), qPrintable(call));
        stopClient();
    }

    // Runs last: the application announces its end only once.
    void quitWhileTheRefreshIsOutKeepsTheNewToken()
    {
        const std::optional<QString> old = m_prefs->vaultEntry(kTokenKey);
        QVERIFY(old);
        retireTokenAtTheRefresh(1.0);
        const qsizetype first = requestCount();

        startClient();
        QTRY_VERIFY_WITH_TIMEOUT(Session::instance().isRefreshingToken(), 15000);
        // Long enough for the refresh to reach the service, which retires
        // the stored token there and then.
        QTest::qWait(300);
        QVERIFY(Session::instance().isRefreshingToken());

        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, this, [] { QCoreApplication::exit(99); });
        guard.start(15000);
        QTimer::singleShot(0, this, [this] { base().tray().exitAction()->trigger(); });
        QElapsedTimer ending;
        ending.start();
        QCOMPARE(QCoreApplication::exec(), 0);
        // The end waits for the refresh, within its bound.
        QVERIFY(ending.elapsed() < AppCore::kTeardownLimit.count() + 1000);

        // Read as the process ends, without the event loop running again.
        const std::optional<QString> kept = m_prefs->vaultEntry(kTokenKey);
        QVERIFY(kept && !kept->isEmpty());
        QVERIFY(kept != old);
        const QJsonArray requests = requestsSince(first);
        QVERIFY(std::any_of(requests.begin(), requests.end(), [](const QJsonValue& value) {
            return endpointOf(value.toObject()) == u"islogin"
                && value.toObject().value(QLatin1String("fault")).toString() == u"retire_token";
        }));

        // The next start signs in with it.
        stopClient();
        m_prefs->restart();
        const auto devices = runToEnd(devicesWithTheStoredToken());
        QVERIFY(!devices.failed());
        QCOMPARE(devices.value->code, 200);
    }

    void cleanupTestCase()
    {
        stopClient();
        TrayAvailability::overrideForTesting(std::nullopt);
        m_service.reset();
        m_prefs.reset();
    }
};

QTEST_MAIN(TestStartupRefreshE2E)
#include "tst_startup_refresh_e2e.moc"
