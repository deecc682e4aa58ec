// The command line: what each argument list asks for, how an answer of the
// running client is printed and which exit status it gives; and the whole
// exchange over the single-instance socket against a stand-in client.
#include "core/CommandClient.h"
#include "core/CommandLine.h"
#include "core/SingleInstance.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <memory>

using namespace kestro;
using namespace Qt::StringLiterals;
using Action = CommandLine::Action;

// Lets Action be a column of the argument table; it has to stand at global scope.
Q_DECLARE_METATYPE(kestro::CommandLine::Action)

namespace {

// Builds an answer in the form the running client sends. An empty line becomes JSON null for both
// "line" and "lineId", not an empty string; "Tokyo 01" gives the id "lid-Tokyo 01".
QJsonObject answerWith(int exit, const QString& state, const QString& line, bool signedIn)
{
    QJsonObject answer;
    answer.insert(QStringLiteral("exit"), exit);
    answer.insert(QStringLiteral("state"), state);
    answer.insert(QStringLiteral("line"), line.isEmpty() ? QJsonValue() : QJsonValue(line));
    answer.insert(QStringLiteral("lineId"),
                  line.isEmpty() ? QJsonValue() : QJsonValue(QStringLiteral("lid-") + line));
    answer.insert(QStringLiteral("signedIn"), signedIn);
    return answer;
}

// A running client that records each request and answers as told.
struct StandInClient
{
    explicit StandInClient(const QString& name)
        : instance(name)
    {
    }
    // Kept apart from the constructor so that a test can have the socket name before anyone
    // listens on it, as connectStartsTheClient() needs. A failed QVERIFY here leaves only this
    // function: the test is marked as failed, but its caller runs on. The handler holds `this`, so
    // the object must stay where it is once it listens.
    void listen()
    {
        QVERIFY(instance.listen());
        instance.setRequestHandler([this](QByteArray message) -> QCoro::Task<QByteArray> {
            // Recorded before the answer goes out, so `asked` is complete once the command line
            // has its reply. `answer` is read at this moment, so a test may set it after listen().
            asked.append(QJsonDocument::fromJson(message).object());
            co_return QJsonDocument(answer).toJson(QJsonDocument::Compact);
        });
    }

    SingleInstance instance;
    QList<QJsonObject> asked;
    QJsonObject answer;
};

struct Printed
{
    // No row expects -1, so a run that never set a status cannot pass for a real one.
    int exit = -1;
    QString out;
    QString err;
};

Printed runClient(const QStringList& arguments, CommandClient::Seams seams)
{
    Printed printed;
    QTextStream out(&printed.out);
    QTextStream err(&printed.err);
    printed.exit = CommandClient(std::move(seams)).run(CommandLine::parse(arguments), out, err);
    // The streams buffer and would otherwise write on destruction, after the return value may
    // already have been made.
    out.flush();
    err.flush();
    return printed;
}

} // namespace

// Goes from the inside out: parsing alone, then messages, then whole runs with no client, with one
// that answers, with one that has to be started, with one that stays silent and with one that
// ends. The socket tests use a name inside their own temporary directory, so they neither meet a
// client running on the machine nor each other.
class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void argumentsGiveARequestOrUsage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("json");
        const auto row
            = [](const char* name, QStringList arguments, Action action, const QString& line = {},
                 bool json = false) { QTest::newRow(name) << arguments << action << line << json; };
        row("nothing: the window", {}, Action::OpenWindow);
        row("Qt's own options: the window", { u"-platform"_s, u"xcb"_s }, Action::OpenWindow);
        // The first argument decides: a leading single-dash option leaves the whole list to Qt, so
        // even --status after it is not taken as a request. The last row has the opposite order
        // and gives Usage.
        row("Qt's option first, anything after it", { u"-style"_s, u"fusion"_s, u"--status"_s },
            Action::OpenWindow);
        row("connect, remembered line", { u"--connect"_s }, Action::Connect);
        row("connect a line", { u"--connect"_s, u"Tokyo 01"_s }, Action::Connect, u"Tokyo 01"_s);
        row("connect=line", { u"--connect=Tokyo 01"_s }, Action::Connect, u"Tokyo 01"_s);
        // Only the form with "=" can name a line that starts with dashes; as a separate word,
        // "--disconnect" after --connect counts as a second action.
        row("connect=line starting with dashes", { u"--connect=--odd"_s }, Action::Connect,
            u"--odd"_s);
        row("disconnect", { u"--disconnect"_s }, Action::Disconnect);
        row("status", { u"--status"_s }, Action::Status);
        row("status as JSON", { u"--status"_s, u"--json"_s }, Action::Status, {}, true);
        row("JSON before status", { u"--json"_s, u"--status"_s }, Action::Status, {}, true);
        row("quit", { u"--quit"_s }, Action::Quit);
        row("help", { u"--help"_s }, Action::Help);
        row("version", { u"--version"_s }, Action::Version);
        row("unknown option", { u"--frobnicate"_s }, Action::Usage);
        row("a word alone", { u"Tokyo"_s }, Action::Usage);
        row("two actions", { u"--connect"_s, u"--disconnect"_s }, Action::Usage);
        row("the same action twice", { u"--status"_s, u"--status"_s }, Action::Usage);
        row("JSON alone", { u"--json"_s }, Action::Usage);
        row("JSON with connect", { u"--connect"_s, u"--json"_s }, Action::Usage);
        row("two lines", { u"--connect"_s, u"a"_s, u"b"_s }, Action::Usage);
        // An empty name is an error, not a request for the remembered line, so a script with an
        // unset variable does not connect somewhere by surprise.
        row("empty line", { u"--connect"_s, u""_s }, Action::Usage);
        row("connect= without a line", { u"--connect="_s }, Action::Usage);
        row("status with a word", { u"--status"_s, u"now"_s }, Action::Usage);
        row("single-dash option after ours", { u"--status"_s, u"-platform"_s }, Action::Usage);
    }
    void argumentsGiveARequestOrUsage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(Action, action);
        QFETCH(QString, line);
        QFETCH(bool, json);
        const CommandLine::Request request = CommandLine::parse(arguments);
        QCOMPARE(request.action, action);
        QCOMPARE(request.line, line);
        QCOMPARE(request.json, json);
        // A problem text is there exactly when the action is Usage, so no refusal goes unexplained
        // and no valid request carries an error.
        QCOMPARE(request.problem.isEmpty(), action != Action::Usage);
        // What crosses the socket comes back as it was asked.
        if (action >= Action::Connect && action <= Action::Quit) {
            // The range test above leans on the order of the enumerators: an action placed between
            // Connect and Quit is sent through the message form as well. Only action and line are
            // compared after the trip.
            const CommandLine::Request sent
                = CommandLine::fromMessage(CommandLine::toMessage(request));
            QCOMPARE(sent.action, action);
            QCOMPARE(sent.line, line);
        }
    }

    // A message the running client cannot take is refused, never guessed.
    void unknownMessagesAreRefused()
    {
        // "show" belongs to the socket's older request, help and version are answered without a
        // client, and "connect-all" makes sure that a known word at the start is not enough.
        for (const char* command : { "", "show", "help", "version", "connect-all" }) {
            QJsonObject message;
            message.insert(QStringLiteral("command"), QString::fromLatin1(command));
            QCOMPARE(CommandLine::fromMessage(message).action, Action::Usage);
        }
    }

    // Usage, help and version need no running client at all.
    void answeredWithoutAClient_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        // `out` and `err` are parts to look for, not whole texts. For the version, only the dot is
        // fixed, so the row survives a change of version number.
        QTest::newRow("help") << QStringList { u"--help"_s } << 0 << u"Exit status:"_s << u""_s;
        QTest::newRow("version") << QStringList { u"--version"_s } << 0 << u"."_s << u""_s;
        QTest::newRow("bad arguments") << QStringList { u"--nope"_s } << 64 << u""_s
                                       << u"unknown option: --nope\nUsage: kestro"_s;
        QTest::newRow("no client for status")
            << QStringList { u"--status"_s } << 4 << u""_s << u"no Kestro VPN client is running"_s;
        // A script reading the JSON gets an object to read all the same.
        QTest::newRow("no client for status as JSON")
            << QStringList { u"--status"_s, u"--json"_s } << 4 << u"{\"running\":false}\n"_s
            << u"no Kestro VPN client is running"_s;
        // Having nothing to quit is still status 4, the same as for --status, so a script can tell
        // it from a client that did end.
        QTest::newRow("no client for quit")
            << QStringList { u"--quit"_s } << 4 << u""_s << u"no Kestro VPN client is running"_s;
    }
    void answeredWithoutAClient()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exit);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QTemporaryDir dir;
        CommandClient::Seams seams;
        seams.serverName = dir.filePath(QStringLiteral("kestro.instance"));
        // Nobody listens on this name, so a row that looks for a client waits this long at most
        // for a connection. No row here is a valid --connect, so startClient can stay unset.
        seams.connectWait = std::chrono::milliseconds(200);
        const Printed printed = runClient(arguments, seams);
        QCOMPARE(printed.exit, exit);
        QVERIFY2(printed.out.contains(out), qPrintable(printed.out));
        QVERIFY2(printed.err.contains(err), qPrintable(printed.err));
        // Every string contains the empty one, so the check above proves nothing for an empty
        // `out`; this one makes sure standard output then stays empty.
        QCOMPARE(printed.out.isEmpty(), out.isEmpty());
    }

    // The running client's answer, as the user reads it and as the shell
    // sees it.
    void answersArePrintedWithTheirExitStatus_data()
    {
        // `out` is the start of the expected text, which lets rows such as "status while
        // connecting" leave out the lines that follow.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("out");
        const QString tokyo = QStringLiteral("Tokyo 01");
        QTest::newRow("status, connected")
            << QStringList { u"--status"_s } << answerWith(0, u"connected"_s, tokyo, true) << 0
            << u"State: connected\nLine: Tokyo 01\nSigned in: yes\n"_s;
        QTest::newRow("status, signed out, no line")
            << QStringList { u"--status"_s } << answerWith(2, u"disconnected"_s, {}, false) << 2
            << u"State: disconnected\nLine: none\nSigned in: no\n"_s;
        // QJsonObject keeps its keys sorted, which fixes the order in the expected text. The
        // answer's "exit" becomes the process's status and is not printed, while "running" is
        // added by the command line.
        QTest::newRow("status as JSON")
            << QStringList { u"--status"_s, u"--json"_s }
            << answerWith(1, u"disconnected"_s, tokyo, true) << 1
            << u"{\"line\":\"Tokyo 01\",\"lineId\":\"lid-Tokyo 01\",\"running\":true,"_s
               u"\"signedIn\":true,\"state\":\"disconnected\"}\n"_s;
        QTest::newRow("status as JSON, nothing chosen")
            << QStringList { u"--status"_s, u"--json"_s }
            << answerWith(2, u"disconnected"_s, {}, false) << 2
            << u"{\"line\":null,\"lineId\":null,\"running\":true,\"signedIn\":false,"_s
               u"\"state\":\"disconnected\"}\n"_s;
        QTest::newRow("status while connecting")
            << QStringList { u"--status"_s } << answerWith(5, u"connecting"_s, tokyo, true) << 5
            << u"State: connecting\n"_s;
        QTest::newRow("connect still under way")
            << QStringList { u"--connect"_s } << answerWith(5, u"connecting"_s, tokyo, true) << 5
            << u"Still connecting to Tokyo 01"_s;
        QTest::newRow("quitting client, connect")
            << QStringList { u"--connect"_s } << CommandLine::quittingAnswer() << 4
            << u"Kestro VPN is quitting.\n"_s;
        // A client on its way out counts as none: the same status 4 and the same JSON object as
        // when nothing listens.
        QTest::newRow("quitting client, status as JSON")
            << QStringList { u"--status"_s, u"--json"_s } << CommandLine::quittingAnswer() << 4
            << u"{\"running\":false}\n"_s;
        // The request says "tokyo 01" and the output "Tokyo 01": the printed name is the one in
        // the answer.
        QTest::newRow("connected")
            << QStringList { u"--connect"_s, u"tokyo 01"_s }
            << answerWith(0, u"connected"_s, tokyo, true) << 0 << u"Connected to Tokyo 01.\n"_s;
        QTest::newRow("connect failed")
            << QStringList { u"--connect"_s } << answerWith(1, u"disconnected"_s, tokyo, true) << 1
            << u"Not connected (disconnected).\n"_s;
        QTest::newRow("not signed in")
            << QStringList { u"--connect"_s } << answerWith(2, u"disconnected"_s, {}, false) << 2
            << u"Not signed in"_s;
        // Here the name comes from the arguments, since the answer still carries the current line,
        // Tokyo 01. The next row has the same status 3 but no name was given, so the text says
        // that no line is chosen.
        QTest::newRow("no such line") << QStringList { u"--connect"_s, u"Mars"_s }
                                      << answerWith(3, u"disconnected"_s, tokyo, true) << 3
                                      << u"No line is called \"Mars\".\n"_s;
        QTest::newRow("no line chosen")
            << QStringList { u"--connect"_s } << answerWith(3, u"disconnected"_s, {}, true) << 3
            << u"No line chosen yet"_s;
        QTest::newRow("disconnected")
            << QStringList { u"--disconnect"_s } << answerWith(0, u"disconnected"_s, tokyo, true)
            << 0 << u"Disconnected.\n"_s;
        QTest::newRow("still disconnecting")
            << QStringList { u"--disconnect"_s } << answerWith(1, u"disconnecting"_s, tokyo, true)
            << 1 << u"Still disconnecting.\n"_s;
        // A missing "exit" must not read as success: the status is 1, not 0.
        QTest::newRow("answer without a status")
            << QStringList { u"--status"_s } << QJsonObject() << 1 << u"State: "_s;
    }
    void answersArePrintedWithTheirExitStatus()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QJsonObject, answer);
        QFETCH(int, exit);
        QFETCH(QString, out);
        QTemporaryDir dir;
        StandInClient client(dir.filePath(QStringLiteral("kestro.instance")));
        client.listen();
        client.answer = answer;
        CommandClient::Seams seams;
        seams.serverName = client.instance.name();
        // If the running client were missed, a --connect row would fail here instead of starting a
        // real process.
        seams.startClient = [] { return false; }; // one runs
        const Printed printed = runClient(arguments, seams);
        QCOMPARE(printed.exit, exit);
        QVERIFY2(printed.out.startsWith(out), qPrintable(printed.out));
        QCOMPARE(printed.err, QString());
        QCOMPARE(client.asked.size(), 1);
        // Comparing with the message form of the same arguments shows that the request crossed the
        // socket unchanged; the count above rules out a second sending.
        QCOMPARE(client.asked.first(), CommandLine::toMessage(CommandLine::parse(arguments)));
    }

    // --connect with no client starts one and asks it once it listens; when
    // the started one never listens, or none can start, it says so.
    void connectStartsTheClient()
    {
        QTemporaryDir dir;
        StandInClient client(dir.filePath(QStringLiteral("kestro.instance")));
        client.answer = answerWith(0, u"connected"_s, QStringLiteral("Tokyo 01"), true);
        int starts = 0;
        CommandClient::Seams seams;
        seams.serverName = client.instance.name();
        seams.connectWait = std::chrono::milliseconds(200);
        seams.startClient = [&] {
            ++starts;
            client.listen();
            return true;
        };
        Printed printed = runClient({ QStringLiteral("--connect") }, seams);
        QCOMPARE(printed.exit, 0);
        QCOMPARE(starts, 1);
        QCOMPARE(client.asked.size(), 1);

        // Running now: not started again.
        printed = runClient({ QStringLiteral("--connect") }, seams);
        QCOMPARE(printed.exit, 0);
        QCOMPARE(starts, 1);

        seams.serverName = dir.filePath(QStringLiteral("other.instance"));
        seams.startWait = std::chrono::milliseconds(300);
        // Adds one and returns true, so the start counts as done and the command line waits for a
        // listener until startWait is over, then gives status 4.
        seams.startClient = [&] { return ++starts > 0; }; // starts, never listens
        printed = runClient({ QStringLiteral("--connect") }, seams);
        QCOMPARE(printed.exit, 4);
        seams.startClient = [] { return false; };
        printed = runClient({ QStringLiteral("--connect") }, seams);
        QCOMPARE(printed.exit, 4);
        QVERIFY(printed.err.contains(QStringLiteral("could not start")));
    }

    // A client from before requests only knows "show": the request goes
    // unanswered and the command line says no client answered, bounded.
    void aClientThatDoesNotAnswerRequests()
    {
        QTemporaryDir dir;
        SingleInstance old(dir.filePath(QStringLiteral("kestro.instance")));
        QVERIFY(old.listen()); // no request handler
        QSignalSpy shown(&old, &SingleInstance::showRequested);
        CommandClient::Seams seams;
        seams.serverName = old.name();
        // The connection itself succeeds, so the limit that ends this run is the one on the
        // answer, not connectWait.
        seams.waits.quickAnswer = std::chrono::milliseconds(300);
        const Printed printed = runClient({ QStringLiteral("--status") }, seams);
        QCOMPARE(printed.exit, 4);
        // A request the old client does not know must not bring up its window either.
        QCOMPARE(shown.count(), 0);
        // The old request still works beside the new ones.
        SingleInstance second(old.name());
        QVERIFY(second.askRunningClientToShow());
        // The old instance lives in this thread and needs events to be processed before it can
        // emit. wait() sees only signals that come after it starts, so it directly follows the
        // asking.
        QVERIFY(shown.wait(2000));
    }

    // --quit answers once the client is gone; one that still runs when the
    // wait is over is said to, with its own status.
    void quitWaitsForTheClientToEnd_data()
    {
        QTest::addColumn<bool>("ends");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("out");
        const QJsonObject agreed = answerWith(0, u"disconnected"_s, {}, true);
        QTest::newRow("ends within the wait")
            << true << agreed << 0 << u"Kestro VPN has ended.\n"_s;
        // The same quitting answer gives status 4 for --connect and --status, but for --quit it is
        // what was wanted: once the client is gone, the status is 0.
        QTest::newRow("was quitting already")
            << true << CommandLine::quittingAnswer() << 0 << u"Kestro VPN has ended.\n"_s;
        QTest::newRow("still runs after the wait")
            << false << agreed << 1 << u"Kestro VPN was asked to quit but still runs.\n"_s;
    }
    void quitWaitsForTheClientToEnd()
    {
        QFETCH(bool, ends);
        QFETCH(QJsonObject, answer);
        QFETCH(int, exit);
        QFETCH(QString, out);
        QTemporaryDir dir;
        // Held by pointer so that the timer can destroy it in the middle of the run, which closes
        // its socket as the end of a process would.
        auto client
            = std::make_unique<StandInClient>(dir.filePath(QStringLiteral("kestro.instance")));
        client->listen();
        client->answer = answer;
        // The stand-in "ends" while the command line waits.
        QObject timerOwner;
        // timerOwner is the timer's context and is destroyed before `client`, so a timer still
        // pending when the test returns early is dropped and never touches the pointer.
        if (ends)
            QTimer::singleShot(300, &timerOwner, [&] { client.reset(); });
        CommandClient::Seams seams;
        seams.serverName = dir.filePath(QStringLiteral("kestro.instance"));
        seams.connectWait = std::chrono::milliseconds(100);
        // When the client ends after 300 ms, ten seconds leave ample room on a slow machine. When
        // it never ends, the whole wait is used up, so 500 ms keeps the row short.
        seams.quitWait = std::chrono::milliseconds(ends ? 10000 : 500);
        const Printed printed = runClient({ QStringLiteral("--quit") }, seams);
        QCOMPARE(printed.exit, exit);
        QCOMPARE(printed.out, out);
        // In the ending rows the pointer must already be empty, which shows that "has ended" was
        // not reported while the client still ran. In the last row it must still be alive.
        QCOMPARE(!client, ends);
    }
};

// Creates only a QCoreApplication, which is enough for timers and local sockets and needs no
// display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
