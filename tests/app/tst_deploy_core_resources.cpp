// The start-up step that puts the proxy core in place from the resources built
// into the client, on the real system.
#include "app/DeployCoreResources.h"
#include "connection/core/CoreDeployment.h"
#include "connection/core/CoreFiles.h"
#include "connection/core/CoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

using namespace kestro;
using namespace kestro::test;

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestDeployCoreResources : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The Linux cores arrive executable, byte for byte as shipped.
    void startupStepDeploysBuiltInFiles()
    {
        const QString appData = CoreDeployment::appSupportDirectory();
        QVERIFY(!appData.isEmpty());
        QVERIFY(appData.contains(QLatin1String("qttest"))); // never the user's own folder
        QDir(appData).removeRecursively();

        // The real system facts: Linux, with real commands.
        QCOMPARE(QCoro::waitFor(failureOf(deployCoreResources())), QString());

        QVERIFY(QFileInfo(appData).isDir());
        for (const QString& name : CoreFiles::dataFileNames())
            QVERIFY2(QFileInfo::exists(QDir(appData).filePath(name)), qPrintable(name));
        for (const char* name : { "kvp", "kvt" }) {
            const QString copy = QDir(appData).filePath(QLatin1String(name));
            QCOMPARE(readFile(copy),
                     readFile(CoreFiles::kResourceRoot + QStringLiteral("/linux/")
                              + QLatin1String(name)));
            // The proxy core is a script; the tunnel core a program, since a
            // script cannot hold the file capability it is granted.
            QVERIFY(readFile(copy).startsWith(qstrcmp(name, "kvp") == 0 ? "#!/bin/sh\n"
                                                                        : "\x7f"
                                                                          "ELF"));
            QVERIFY(QFileInfo(copy).isExecutable());
        }
        QDir(appData).removeRecursively();
    }
};

QTEST_MAIN(TestDeployCoreResources)
#include "tst_deploy_core_resources.moc"
