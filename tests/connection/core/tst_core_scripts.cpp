#include "connection/core/CoreFiles.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace kestro;

namespace {

// The folder of a v2ray to run the proxy core with: on PATH, or the one the
// project's install script unpacks into the checkout.
QString v2rayFolder()
{
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("v2ray"));
    if (!onPath.isEmpty())
        return QFileInfo(onPath).path();
    const QString unpacked = QStringLiteral(KESTRO_SOURCE_DIR "/.deps/v2ray/usr/bin");
    return QFileInfo(unpacked + QStringLiteral("/v2ray")).isExecutable() ? unpacked : QString();
}

// The shipped core as the deployment leaves it: a copy, made executable.
QString deployedCore(const QTemporaryDir& dir, const char* name)
{
    const QString copy = dir.filePath(QLatin1String(name));
    if (!QFile::copy(CoreFiles::kResourceRoot + QStringLiteral("/linux/") + QLatin1String(name),
                     copy))
        return {};
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return copy;
}

bool accepts(const QHostAddress& address, quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(address, port);
    return socket.waitForConnected(200);
}

struct Run
{
    int exitCode = -1;
    QString standardError;
};

Run runToEnd(const QString& program, const QStringList& arguments,
             const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    process.closeWriteChannel();
    if (!process.waitForFinished(10000))
        return {};
    return { process.exitCode(), QString::fromUtf8(process.readAllStandardError()) };
}

} // namespace

class TestCoreScripts : public QObject
{
    Q_OBJECT
private slots:
    // The contract the launcher relies on: "run", the configuration on
    // standard input ended by end of input, and a SIGTERM that really stops
    // the proxy (the script must hand over to v2ray, not wait on it).
    void proxyCoreServesTheConfiguration()
    {
        const QString folder = v2rayFolder();
        if (folder.isEmpty())
            QSKIP("no v2ray on PATH or in .deps");
        QTemporaryDir dir;
        const QString kvp = deployedCore(dir, "kvp");
        QVERIFY(!kvp.isEmpty());

        // A loopback address of its own keeps clear of a core the developer runs.
        const QHostAddress address(
            QStringLiteral("127.0.0.%1").arg(QRandomGenerator::global()->bounded(2, 250)));
        QTcpServer probe;
        QVERIFY(probe.listen(address, 0));
        const quint16 port = probe.serverPort();
        probe.close();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"),
                           folder + u':' + environment.value(QStringLiteral("PATH")));
        environment.remove(QStringLiteral("KVP_V2RAY"));
        QProcess core;
        core.setProcessEnvironment(environment);
        core.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray output;
        connect(&core, &QProcess::readyRead, this, [&] { output += core.readAll(); });
        core.start(kvp, { QStringLiteral("run") });
        QVERIFY(core.waitForStarted());
        const QString configuration
            = QStringLiteral(
                  R"({"log":{"loglevel":"warning"},"inbounds":[{"listen":"%1","port":%2,)"
                  R"("protocol":"socks","settings":{"udp":false}}],"outbounds":[{"protocol":"freedom"}]})")
                  .arg(address.toString())
                  .arg(port);
        core.write(configuration.toUtf8() + '\n');
        core.closeWriteChannel();

        QTRY_VERIFY2_WITH_TIMEOUT(accepts(address, port), output.constData(), 10000);
        core.terminate();
        QVERIFY(core.waitForFinished(5000));
        QVERIFY(!accepts(address, port));
        output += core.readAll();
        QVERIFY2(output.contains("V2Ray"), output.constData());
    }

    void proxyCoreErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("v2ray");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("no arguments")
            << QStringList() << QString() << 64 << QStringLiteral("usage");
        QTest::newRow("other argument") << QStringList { QStringLiteral("version") } << QString()
                                        << 64 << QStringLiteral("usage");
        QTest::newRow("extra argument")
            << QStringList { QStringLiteral("run"), QStringLiteral("-c") } << QString() << 64
            << QStringLiteral("usage");
        QTest::newRow("no v2ray") << QStringList { QStringLiteral("run") }
                                  << QStringLiteral("/nonexistent/v2ray") << 127
                                  << QStringLiteral("no v2ray program found");
        QTest::newRow("v2ray names a folder")
            << QStringList { QStringLiteral("run") } << QStringLiteral("/tmp") << 127
            << QStringLiteral("no v2ray program found");
    }
    void proxyCoreErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, v2ray);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString kvp = deployedCore(dir, "kvp");
        QVERIFY(!kvp.isEmpty());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KVP_V2RAY"), v2ray);

        const Run run = runToEnd(kvp, arguments, environment);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.standardError.contains(message), qPrintable(run.standardError));
    }

    void tunnelProgramWantsItsArguments()
    {
        QTemporaryDir dir;
        const QString kvt = deployedCore(dir, "kvt");
        QVERIFY(!kvt.isEmpty());
        const Run run
            = runToEnd(kvt, { QStringLiteral("run") }, QProcessEnvironment::systemEnvironment());
        QCOMPARE(run.exitCode, 64);
        QVERIFY2(run.standardError.contains(QLatin1String("usage")), qPrintable(run.standardError));
    }
};

QTEST_GUILESS_MAIN(TestCoreScripts)
#include "tst_core_scripts.moc"
