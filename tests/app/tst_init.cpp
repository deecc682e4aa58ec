/*
 * Runs the start-up routine against fake system facts and test preferences, and checks what it
 * leaves behind: language, device id, the window's minimum size and the system proxy. Further work
 * comes as callables in StartupSteps, run in a fixed order, where one left null is skipped. The
 * later tests fill them with lambdas that write their names to a list, to show the order, the stop
 * after a failure and that the routine outlives its window.
 */
#include "app/Init.h"
#include "connection/controller/CoreLauncher.h"
#include "locale/CurrentLocale.h"
#include "prefs/PrefKeys.h"
#include "support/FakeSystemFacts.h"
#include "support/FakeSystemProxy.h"
#include "support/TestPreferences.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QTest>

#include <stdexcept>

using namespace kestro;
using namespace kestro::test;

class TestInit : public QObject
{
    Q_OBJECT
private:
    // Blocks until the coroutine has finished, so Init can live on the stack here.
    void runInit(StartupSteps steps = {}, QWidget* window = nullptr)
    {
        Init init(window, m_facts, std::move(steps));
        QCoro::waitFor(init.initialize());
    }

    // Shared by the tests and not reset between them, so a test must set the values it depends on.
    FakeSystemFacts m_facts;

private slots:
    void freshInstallWritesLanguageAndDeviceId()
    {
        TestPreferences prefs;
        // This system tag resolves to zh_TW, entry 2 of the language list, and the index is what
        // gets stored.
        m_facts.languageTag = QStringLiteral("zh-Hant-TW");
        m_facts.machine = QStringLiteral("machine-1");
        QWidget window;
        runInit({}, &window);

        QCOMPARE(prefs.store().getInt(PrefKeys::pref_setting_language), 2);
        QCOMPARE(CurrentLocale::instance().value().toString(), QStringLiteral("zh_TW"));
        QCOMPARE(prefs.store().getString(PrefKeys::pref_device_id), QStringLiteral("machine-1"));
        QCOMPARE(window.minimumSize(), QSize(800, 700));
    }

    void storedLanguageWinsOverSystem()
    {
        TestPreferences prefs;
        QCoro::waitFor(prefs.store().setInt(PrefKeys::pref_setting_language, 3));
        // Differs from the stored choice, index 3 or ko_KR, so a Japanese result would mean that
        // the system had won.
        m_facts.languageTag = QStringLiteral("ja-JP");
        runInit();
        QCOMPARE(CurrentLocale::instance().value().toString(), QStringLiteral("ko_KR"));
        QCOMPARE(prefs.store().getInt(PrefKeys::pref_setting_language), 3);
    }

    void deviceIdIsKeptOrReplacedWhenEmpty_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid = absent
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("expected");
        QTest::newRow("absent") << QVariant() << "m-2"
                                << "m-2";
        QTest::newRow("stored empty is replaced") << QVariant(QString()) << "m-2"
                                                  << "m-2";
        QTest::newRow("stored is kept") << QVariant(QStringLiteral("old")) << "m-2"
                                        << "old";
        QTest::newRow("platform has none") << QVariant() << ""
                                           << "";
    }
    void deviceIdIsKeptOrReplacedWhenEmpty()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, platform);
        QFETCH(QString, expected);
        TestPreferences prefs;
        if (stored.isValid())
            QCoro::waitFor(prefs.store().setString(PrefKeys::pref_device_id, stored.toString()));
        m_facts.machine = platform;
        runInit();
        QCOMPARE(prefs.store().getString(PrefKeys::pref_device_id), expected);
    }

    void proxyLeftAtTheCoreByAKilledRunIsSwitchedOff()
    {
        TestPreferences prefs;
        FakeSystemProxy proxy;
        proxy.enabled = true;
        proxy.server = QStringLiteral("http://127.0.0.1:10809");
        CoreLauncher::Platform platform;
        platform.systemProxy = &proxy;
        CoreLauncher launcher(std::move(platform));
        // Given the launcher, standard() supplies the step that resets the proxy, and that step
        // reaches the fake through the launcher's platform.
        StartupSteps steps = StartupSteps::standard(nullptr, nullptr, &launcher);
        steps.deployCoreResources = nullptr; // not what this test is about
        steps.startTokenRefresh = nullptr;
        runInit(steps);
        QVERIFY(!proxy.enabled);
    }

    void stepsRunInOrderAndAFailureStopsTheRest()
    {
        TestPreferences prefs;
        QStringList ran;
        StartupSteps steps;
        steps.deployCoreResources = [&]() -> QCoro::Task<> {
            ran << QStringLiteral("deploy");
            co_return;
        };
        steps.resetSystemProxy = [&]() -> QCoro::Task<> {
            ran << QStringLiteral("proxy");
            co_return;
        };
        steps.startTokenRefresh = [&] { ran << QStringLiteral("token"); };
        steps.checkUpdate = [&] { ran << QStringLiteral("update"); };
        runInit(steps);
        QCOMPARE(ran.join(u','), QStringLiteral("deploy,proxy,token,update"));

        ran.clear();
        steps.deployCoreResources = [&]() -> QCoro::Task<> {
            ran << QStringLiteral("deploy");
            // The co_return below is never reached, but it makes the lambda a coroutine: the error
            // then travels in the task and not straight out of the call.
            throw std::runtime_error("listing failed");
            co_return;
        };
        // waitFor() rethrows what escapes a task, so getting past this line shows that
        // initialize() dealt with the error itself.
        runInit(steps); // must not throw
        QCOMPARE(ran.join(u','), QStringLiteral("deploy"));
    }

    void windowGoneMidwayLetsTheRoutineFinish()
    {
        TestPreferences prefs;
        QStringList ran;
        StartupSteps steps;
        steps.deployCoreResources = [&]() -> QCoro::Task<> {
            // Suspends the routine with this step half done, which gives the test time to destroy
            // Init and the window.
            co_await QCoro::sleepFor(std::chrono::milliseconds(30));
            ran << QStringLiteral("deploy");
        };
        steps.resetSystemProxy = [&]() -> QCoro::Task<> {
            ran << QStringLiteral("proxy");
            co_return;
        };
        auto window = std::make_unique<QWidget>();
        auto init = std::make_shared<Init>(window.get(), m_facts, std::move(steps));
        QCoro::Task<> routine = init->initialize();
        // The window owned the routine; it closes while a step still runs.
        init.reset();
        window.reset();
        // When the step resumes, it reaches the list through the lambda's own captures, so the
        // routine has to keep the steps alive without Init, and must cope with a window that is
        // gone.
        QCoro::waitFor(std::move(routine));
        QCOMPARE(ran.join(u','), QStringLiteral("deploy,proxy"));
    }
};

QTEST_MAIN(TestInit)
#include "tst_init.moc"
