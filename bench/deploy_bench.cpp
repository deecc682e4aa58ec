// What keeping the deployed core files current costs each start: the files
// of a release are about a hundred megabytes. Prints the median of several
// starts with nothing to do (the record of the last deployment vouches for
// every file: a stat each), with every file differing in its last byte (the
// stamps differ, so compared, then replaced), and with every size differing
// (replaced without a compare), and how many of the changed last bytes a
// start missed (must be 0); run through bench/run.sh.
#include "connection/core/CoreDeployment.h"
#include "connection/core/ShippedDigests.h"
#include "platform/ProcessCommandRunner.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QCryptographicHash>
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
    QByteArray digests; // what the build ships beside the files
    for (const auto& [name, size] : kShipped) {
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                              static_cast<qsizetype>(size / 4));
        write(resources.filePath(name), bytes);
        digests += QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() + "  "
            + name.toUtf8() + '\n';
        total += size;
    }
    write(resources.filePath(ShippedDigests::kFileName), digests);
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
    // Files whose last byte is not the shipped one after a start.
    const auto missed = [&] {
        int count = 0;
        for (const auto& [name, size] : kShipped) {
            QFile shipped(resources.filePath(name));
            QFile copy(appData.filePath(QFileInfo(name).fileName()));
            shipped.open(QIODevice::ReadOnly);
            copy.open(QIODevice::ReadOnly);
            shipped.seek(size - 1);
            copy.seek(size - 1);
            count += copy.size() != size || copy.read(1) != shipped.read(1);
        }
        return count;
    };
    deployMs(); // the first start: everything written

    const int rounds = 9;
    std::vector<double> same, lastByte, size;
    int missedChanges = 0;
    for (int i = 0; i < rounds; ++i) {
        same.push_back(deployMs());
        spoil(true);
        lastByte.push_back(deployMs());
        missedChanges += missed();
        spoil(false);
        size.push_back(deployMs());
    }
    std::printf("deploy_shipped_mb %.0f\ndeploy_unchanged_ms %.2f\ndeploy_last_byte_differs_ms "
                "%.1f\ndeploy_size_differs_ms %.1f\ndeploy_missed_changes %d\n",
                total / 1048576.0, median(same), median(lastByte), median(size), missedChanges);
    return 0;
}
