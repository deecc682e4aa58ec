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
using Action = CommandLine::Action;

Q_DECLARE_METATYPE(kestro::CommandLine::Action)

namespace {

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
    void listen()
    {
        QVERIFY(instance.listen());
        instance.setRequestHandler([this](QByteArray message) -> QCoro::Task<QByteArray> {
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
    out.flush();
    err.flush();
    return printed;
}

} // namespace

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
        const auto row = [](const char* name, QStringList arguments, Action action,
                            const QString& line = {}, bool json = false) {
            QTest::newRow(name) << arguments << action << line << json;
        };
        row("nothing: the window", {}, Action::OpenWindow);
        row("Qt's own options: the window", { "-platform", "xcb" }, Action::OpenWindow);
        row("Qt's option first, anything after it", { "-style", "fusion", "--status" },
            Action::OpenWindow);
        row("connect, remembered line", { "--connect" }, Action::Connect);
        row("connect a line", { "--connect", "Tokyo 01" }, Action::Connect, "Tokyo 01");
        row("connect=line", { "--connect=Tokyo 01" }, Action::Connect, "Tokyo 01");
        row("connect=line starting with dashes", { "--connect=--odd" }, Action::Connect,
            "--odd");
        row("disconnect", { "--disconnect" }, Action::Disconnect);
        row("status", { "--status" }, Action::Status);
        row("status as JSON", { "--status", "--json" }, Action::Status, {}, true);
        row("JSON before status", { "--json", "--status" }, Action::Status, {}, true);
        row("quit", { "--quit" }, Action::Quit);
        row("help", { "--help" }, Action::Help);
        row("version", { "--version" }, Action::Version);
        row("unknown option", { "--frobnicate" }, Action::Usage);
        row("a word alone", { "Tokyo" }, Action::Usage);
        row("two actions", { "--connect", "--disconnect" }, Action::Usage);
        row("the same action twice", { "--status", "--status" }, Action::Usage);
        row("JSON alone", { "--json" }, Action::Usage);
        row("JSON with connect", { "--connect", "--json" }, Action::Usage);
        row("two lines", { "--connect", "a", "b" }, Action::Usage);
        row("empty line", { "--connect", "" }, Action::Usage);
        row("connect= without a line", { "--connect=" }, Action::Usage);
        row("status with a word", { "--status", "now" }, Action::Usage);
        row("single-dash option after ours", { "--status", "-platform" }, Action::Usage);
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
        QCOMPARE(request.problem.isEmpty(), action != Action::Usage);
        // What crosses the socket comes back as it was asked.
        if (action >= Action::Connect && action <= Action::Quit) {
            const CommandLine::Request sent
                = CommandLine::fromMessage(CommandLine::toMessage(request));
            QCOMPARE(sent.action, action);
            QCOMPARE(sent.line, line);
        }
    }

    // A message the running client cannot take is refused, never guessed.
    void unknownMessagesAreRefused()
    {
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
        QTest::newRow("help") << QStringList { "--help" } << 0 << "Exit status:" << "";
        QTest::newRow("version") << QStringList { "--version" } << 0 << "." << "";
        QTest::newRow("bad arguments")
            << QStringList { "--nope" } << 64 << "" << "unknown option: --nope\nUsage: kestro";
        QTest::newRow("no client for status") << QStringList { "--status" } << 4 << ""
                                              << "no Kestro VPN client is running";
        QTest::newRow("no client for quit")
            << QStringList { "--quit" } << 4 << "" << "no Kestro VPN client is running";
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
        seams.connectWait = std::chrono::milliseconds(200);
        const Printed printed = runClient(arguments, seams);
        QCOMPARE(printed.exit, exit);
        QVERIFY2(printed.out.contains(out), qPrintable(printed.out));
        QVERIFY2(printed.err.contains(err), qPrintable(printed.err));
        QCOMPARE(printed.out.isEmpty(), out.isEmpty());
    }

    // The running client's answer, as the user reads it and as the shell
    // sees it.
    void answersArePrintedWithTheirExitStatus_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("out");
        const QString tokyo = QStringLiteral("Tokyo 01");
        QTest::newRow("status, connected")
            << QStringList { "--status" } << answerWith(0, "connected", tokyo, true) << 0
            << "State: connected\nLine: Tokyo 01\nSigned in: yes\n";
        QTest::newRow("status, signed out, no line")
            << QStringList { "--status" } << answerWith(2, "disconnected", {}, false) << 2
            << "State: disconnected\nLine: none\nSigned in: no\n";
        QTest::newRow("status as JSON")
            << QStringList { "--status", "--json" } << answerWith(1, "disconnected", tokyo, true)
            << 1
            << "{\"line\":\"Tokyo 01\",\"lineId\":\"lid-Tokyo 01\",\"signedIn\":true,"
               "\"state\":\"disconnected\"}\n";
        QTest::newRow("status as JSON, nothing chosen")
            << QStringList { "--status", "--json" } << answerWith(2, "disconnected", {}, false)
            << 2 << "{\"line\":null,\"lineId\":null,\"signedIn\":false,\"state\":\"disconnected\"}\n";
        QTest::newRow("connected") << QStringList { "--connect", "tokyo 01" }
                                   << answerWith(0, "connected", tokyo, true) << 0
                                   << "Connected to Tokyo 01.\n";
        QTest::newRow("connect failed") << QStringList { "--connect" }
                                        << answerWith(1, "disconnected", tokyo, true) << 1
                                        << "Not connected (disconnected).\n";
        QTest::newRow("not signed in") << QStringList { "--connect" }
                                       << answerWith(2, "disconnected", {}, false) << 2
                                       << "Not signed in";
        QTest::newRow("no such line") << QStringList { "--connect", "Mars" }
                                      << answerWith(3, "disconnected", tokyo, true) << 3
                                      << "No line is called \"Mars\".\n";
        QTest::newRow("no line chosen") << QStringList { "--connect" }
                                        << answerWith(3, "disconnected", {}, true) << 3
                                        << "No line chosen yet";
        QTest::newRow("disconnected") << QStringList { "--disconnect" }
                                      << answerWith(0, "disconnected", tokyo, true) << 0
                                      << "Disconnected.\n";
        QTest::newRow("still disconnecting")
            << QStringList { "--disconnect" } << answerWith(1, "disconnecting", tokyo, true) << 1
            << "Still disconnecting.\n";
        QTest::newRow("answer without a status") << QStringList { "--status" } << QJsonObject()
                                                 << 1 << "State: ";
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
        seams.startClient = [] { return false; }; // one runs
        const Printed printed = runClient(arguments, seams);
        QCOMPARE(printed.exit, exit);
        QVERIFY2(printed.out.startsWith(out), qPrintable(printed.out));
        QCOMPARE(printed.err, QString());
        QCOMPARE(client.asked.size(), 1);
        QCOMPARE(client.asked.first(),
                 CommandLine::toMessage(CommandLine::parse(arguments)));
    }

    // --connect with no client starts one and asks it once it listens; when
    // the started one never listens, or none can start, it says so.
    void connectStartsTheClient()
    {
        QTemporaryDir dir;
        StandInClient client(dir.filePath(QStringLiteral("kestro.instance")));
        client.answer = answerWith(0, "connected", QStringLiteral("Tokyo 01"), true);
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
        seams.answerWait = std::chrono::milliseconds(300);
        const Printed printed = runClient({ QStringLiteral("--status") }, seams);
        QCOMPARE(printed.exit, 4);
        QCOMPARE(shown.count(), 0);
        // The old request still works beside the new ones.
        SingleInstance second(old.name());
        QVERIFY(second.askRunningClientToShow());
        QVERIFY(shown.wait(2000));
    }

    // --quit answers once the client is gone, bounded by its wait.
    void quitWaitsForTheClientToEnd()
    {
        QTemporaryDir dir;
        auto client
            = std::make_unique<StandInClient>(dir.filePath(QStringLiteral("kestro.instance")));
        client->listen();
        client->answer = answerWith(0, "disconnected", {}, true);
        // The stand-in "ends" while the command line waits.
        QTimer::singleShot(300, [&] { client.reset(); });
        CommandClient::Seams seams;
        seams.serverName = dir.filePath(QStringLiteral("kestro.instance"));
        seams.connectWait = std::chrono::milliseconds(100);
        const Printed printed = runClient({ QStringLiteral("--quit") }, seams);
        QCOMPARE(printed.exit, 0);
        QCOMPARE(printed.out, QStringLiteral("Kestro VPN has ended.\n"));
        QVERIFY(!client);
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
