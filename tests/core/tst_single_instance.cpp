/*
 * Checks how a start finds a client that is already running: the socket name it derives, the
 * folders it accepts, and the asking and answering between two instances. Most cases hold both
 * ends in one process, on sockets in a temporary folder. The race needs real processes, so the
 * test starts its own binary twice with KESTRO_CLAIM_NAME set, and main() sends such a run to
 * claimAsAStart() instead of the tests. Each child reports its outcome as one word on standard
 * output, which the parent compares.
 */
#include "core/SingleInstance.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <sys/stat.h>

using namespace kestro;

// Lets a data table carry an OsKind in a column and QFETCH read it back.
Q_DECLARE_METATYPE(kestro::OsKind)

namespace {

// A start of its own, for the race below: this binary run again with the
// socket's name in KESTRO_CLAIM_NAME. It claims, pausing between its ask and
// its listen, says what it became and stays a while, as a client would.
int claimAsAStart(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SingleInstance instance(qEnvironmentVariable("KESTRO_CLAIM_NAME"));
    // Widens the gap between asking and listening to 300 ms, so that both children are likely to
    // have asked before either listens. Without it the first would often be done before the second
    // began.
    instance.setBeforeListen([] { QThread::msleep(300); });
    const SingleInstance::Claim claim = instance.claim();
    std::fputs(claim == SingleInstance::Claim::Listening        ? "listening\n"
                   : claim == SingleInstance::Claim::ShownOther ? "shown\n"
                                                                : "unguarded\n",
               stdout);
    std::fflush(stdout);
    // The winner has to be there when the other asks again. If it left at once, the other could
    // find nobody and report "listening" too.
    QTimer::singleShot(1500, &app, &QCoreApplication::quit);
    return QCoreApplication::exec();
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    // The privateFolders column holds the candidates that count as private in that row. The
    // expected name lies in the first of them, and is empty when there are none.
    void namePerSystem_data()
    {
        QTest::addColumn<OsKind>("os");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QStringList>("privateFolders");
        QTest::addColumn<QString>("name");
        // These two paths must match the candidates listed in namePerSystem(), or no row could
        // select them.
        const QString runtime = QStringLiteral("/run/user/1000");
        const QString own = QStringLiteral("/home/kim/.local/share/kestro/instance");
        for (const OsKind os : { OsKind::Linux, OsKind::MacOS }) {
            const QByteArray system = os == OsKind::Linux ? "linux" : "macOS";
            const QString file = QStringLiteral("/kestro.instance");
            QTest::newRow(QByteArray(system + ", runtime folder").constData())
                << os << "kim" << QStringList { runtime, own } << runtime + file;
            QTest::newRow(QByteArray(system + ", runtime folder shared: own folder").constData())
                << os << "kim" << QStringList { own } << own + file;
            QTest::newRow(
                QByteArray(system + ", no private folder: no name, never /tmp").constData())
                << os << "kim" << QStringList {} << QString();
        }
        QTest::newRow("windows") << OsKind::Windows << "kim" << QStringList {} << "kestro-kim";
        // The backslash and the space each become an underscore: "CORP", backslash, "kim lee"
        // gives "kestro-CORP_kim_lee".
        QTest::newRow("windows, name with pipe syntax")
            << OsKind::Windows << "CORP\\kim lee" << QStringList {} << "kestro-CORP_kim_lee";
        QTest::newRow("windows, no name")
            << OsKind::Windows << "" << QStringList {} << "kestro-user";
    }
    void namePerSystem()
    {
        QFETCH(OsKind, os);
        QFETCH(QString, user);
        QFETCH(QStringList, privateFolders);
        QFETCH(QString, name);
        // The first two candidates must be passed over. The predicate below calls the relative
        // folder private on purpose, so skipping it shows that serverName() itself refuses
        // relative paths.
        const QStringList folders { QString(), QStringLiteral("relative/folder"),
                                    QStringLiteral("/run/user/1000"),
                                    QStringLiteral("/home/kim/.local/share/kestro/instance") };
        const auto isPrivate = [&](const QString& folder) {
            return privateFolders.contains(folder) || folder == QLatin1String("relative/folder");
        };
        QCOMPARE(SingleInstance::serverName(os, user, folders, isPrivate), name);
    }

    void privateFolderIsTheUsersAlone_data()
    {
        // One bit for the group (0750) or for others (0701) is enough to lose privacy.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("isPrivate");
        QTest::newRow("0700") << 0700 << true;
        QTest::newRow("0750") << 0750 << false;
        QTest::newRow("0701") << 0701 << false;
        QTest::newRow("1777, like /tmp") << 01777 << false;
    }
    void privateFolderIsTheUsersAlone()
    {
        QFETCH(int, mode);
        QFETCH(bool, isPrivate);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("f"));
        QVERIFY(QDir().mkdir(folder));
        // Sets the exact bits, whatever the umask made of the new folder.
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), static_cast<mode_t>(mode)), 0);
        QCOMPARE(SingleInstance::folderIsPrivate(folder), isPrivate);
        QVERIFY(!SingleInstance::folderIsPrivate(dir.filePath(QStringLiteral("missing"))));
        // In the 0700 row the target itself passes, so the refusal there is due to the link.
        const QString link = dir.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(folder, link));
        QVERIFY(!SingleInstance::folderIsPrivate(link));
    }

    void noNameMeansNoGuard()
    {
        // The empty name is what serverName() gives when no folder is private; it can neither find
        // a client nor become one.
        SingleInstance instance { QString() };
        QVERIFY(!instance.askRunningClientToShow(200));
        QVERIFY(!instance.listen());
    }

    // The second start finds the first, asks for its window and ends; with
    // nobody running, or only a crashed client's socket left, it becomes
    // the running one.
    void secondStartShowsTheFirst()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("kestro.instance"));
        // A plain file in the socket's place: nobody answers behind it, and listen() has to
        // succeed although the path is taken.
        QFile stale(name); // what a crashed client leaves
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();

        SingleInstance first(name);
        QVERIFY(!first.askRunningClientToShow(200));
        QVERIFY(first.listen());
        QSignalSpy shown(&first, &SingleInstance::showRequested);

        SingleInstance second(name);
        QVERIFY(second.askRunningClientToShow());
        // Both ends live on this thread, so the request is handled while wait() runs the event
        // loop. wait() reports only a signal that arrives during the wait.
        QVERIFY(shown.wait(2000));
        QCOMPARE(shown.count(), 1);
    }

    // Two starts at once: one becomes the client, the other finds it, even
    // when both have asked before either listens.
    void startsThatRaceLeaveOneClient()
    {
        QTemporaryDir dir;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KESTRO_CLAIM_NAME"),
                           dir.filePath(QStringLiteral("kestro.instance")));
        // A QProcess kills its child when destroyed, so a check that returns early leaves no start
        // running.
        std::vector<std::unique_ptr<QProcess>> starts;
        for (int i = 0; i < 2; ++i) {
            auto start = std::make_unique<QProcess>();
            start->setProcessEnvironment(environment);
            // Both are started before either is waited for; waiting here would run them one after
            // the other.
            start->start(QCoreApplication::applicationFilePath(), {});
            starts.push_back(std::move(start));
        }
        QStringList became;
        for (const auto& start : starts) {
            QVERIFY(start->waitForFinished(10000));
            became << QString::fromLatin1(start->readAllStandardOutput()).trimmed();
        }
        // Either start may win, so the words are sorted before they are compared.
        became.sort();
        QCOMPARE(became, (QStringList { QStringLiteral("listening"), QStringLiteral("shown") }));
        // The lock went with its holder.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("kestro.instance.lock"))));
    }

    // A client that has begun to quit answers every request at once with what
    // it was given, without reaching the handler (whose objects may be gone).
    void aQuittingClientAnswersWithoutItsHandler()
    {
        QTemporaryDir dir;
        SingleInstance running(dir.filePath(QStringLiteral("kestro.instance")));
        QVERIFY(running.listen());
        int handled = 0;
        running.setRequestHandler([&handled](QByteArray) -> QCoro::Task<QByteArray> {
            ++handled;
            co_return QByteArray("answered");
        });
        SingleInstance asker(running.name());
        const auto ask = [&] {
            return asker.ask("status", std::chrono::milliseconds(1000),
                             std::chrono::milliseconds(2000));
        };
        QCOMPARE(ask(), std::optional<QByteArray>("answered"));
        // The line break in the given text reaches the asker as a space.
        running.stopTakingRequests("quitting\nnow");
        QCOMPARE(ask(), std::optional<QByteArray>("quitting now"));
        // Still 1 after two answers: the second did not come from the handler.
        QCOMPARE(handled, 1);
    }
};

int main(int argc, char** argv)
{
    // Decided before any application object exists, since claimAsAStart() makes its own and a
    // process may have only one.
    if (qEnvironmentVariableIsSet("KESTRO_CLAIM_NAME"))
        return claimAsAStart(argc, argv);
    QCoreApplication app(argc, argv);
    TestSingleInstance test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_single_instance.moc"
