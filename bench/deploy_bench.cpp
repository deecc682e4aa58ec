// What keeping the deployed core files current costs each start: the data
// files of a release are several megabytes, and every start compares them
// with the shipped ones. Prints the median of several starts with nothing to
// do (sizes equal, content compared), with every file differing in its last
// byte (compared, then replaced), and with every size differing (replaced
// without a compare); run through bench/run.sh.
#include "connection/core/CoreDeployment.h"
#include "platform/ProcessCommandRunner.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kestro;

namespace {

// Sizes of the geographic data files of a current release, roughly.
const QList<QPair<QString, qint64>> kShipped {
    { QStringLiteral("geoip.dat"), 19 << 20 }, { QStringLiteral("geosite.dat"), 8 << 20 },
    { QStringLiteral("geoip.db"), 6 << 20 },   { QStringLiteral("geosite.db"), 3 << 20 },
    { QStringLiteral("linux/kvp"), 30 << 20 }, { QStringLiteral("linux/kvt"), 40 << 20 },
};

void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir resources, appData;
    qint64 total = 0;
    for (const auto& [name, size] : kShipped) {
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                              static_cast<qsizetype>(size / 4));
        write(resources.filePath(name), bytes);
        total += size;
    }
    ProcessCommandRunner runner;
    CoreDeployment deployment(OsKind::Linux, appData.path(), resources.path(), runner, QString(),
                              nullptr);
    const auto deployMs = [&] {
        QElapsedTimer timer;
        timer.start();
        QCoro::waitFor(deployment.deploy());
        return timer.nsecsElapsed() / 1e6;
    };
    const auto spoil = [&](bool sameSize) {
        for (const auto& [name, size] : kShipped) {
            QFile file(appData.filePath(QFileInfo(name).fileName()));
            file.open(QIODevice::ReadWrite);
            if (sameSize) {
                file.seek(size - 1);
                file.write("\x5a");
            } else {
                file.resize(size - 1);
            }
        }
    };
    deployMs(); // the first start: everything written

    const int rounds = 9;
    std::vector<double> same, lastByte, size;
    for (int i = 0; i < rounds; ++i) {
        same.push_back(deployMs());
        spoil(true);
        lastByte.push_back(deployMs());
        spoil(false);
        size.push_back(deployMs());
    }
    std::printf("deploy_shipped_mb %.0f\ndeploy_unchanged_ms %.1f\ndeploy_last_byte_differs_ms "
                "%.1f\ndeploy_size_differs_ms %.1f\n",
                total / 1048576.0, median(same), median(lastByte), median(size));
    return 0;
}
