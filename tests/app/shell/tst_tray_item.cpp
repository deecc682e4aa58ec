/*
 * Puts a tray item on the session bus and checks what a separate watcher process reads back from
 * it. initTestCase starts that process and waits for its ready line before a tray exists; from
 * then on it writes one JSON report per line, which reportSaying collects in m_reports and
 * searches by title. The test moves one connection through four states and waits for each tooltip
 * in turn.
 */
#include "app/shell/ShellTray.h"
#include "connection/ConnectionStatus.h"
#include "support/FakeSystemFacts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace kestro;
using namespace kestro::test;

// The tray icon as a desktop's panel sees it: over the session bus, through
// a StatusNotifierWatcher (tests/app/shell/sni_watcher.py) that reads the
// item's tooltip and picture whenever the item says they changed.
class TestTrayItem : public QObject
{
    Q_OBJECT
private:
    QProcess m_watcher;
    QList<QJsonObject> m_reports;

    // The newest report whose title says `toolTip`, waited for.
    QJsonObject reportSaying(const QString& toolTip)
    {
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            // Only whole lines are parsed, so a report still being written waits for the next
            // round.
            while (m_watcher.canReadLine())
                m_reports << QJsonDocument::fromJson(m_watcher.readLine()).object();
            for (auto it = m_reports.crbegin(); it != m_reports.crend(); ++it)
                if (it->value(QStringLiteral("title")).toString() == toolTip)
                    return *it;
            // Runs the event loop, so that the tray can answer on the bus while the test waits.
            QTest::qWait(20);
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        m_watcher.start(QStringLiteral("/usr/bin/python3"),
                        { QStringLiteral(KESTRO_SOURCE_DIR "/tests/app/shell/sni_watcher.py") });
        QVERIFY(m_watcher.waitForStarted());
        QVERIFY(m_watcher.waitForReadyRead(10000));
        QCOMPARE(m_watcher.readLine().trimmed(), QByteArray("ready"));
    }

    void cleanupTestCase()
    {
        // Closes the watcher's input and gives it 3 seconds to end by itself before it is killed.
        m_watcher.closeWriteChannel();
        if (!m_watcher.waitForFinished(3000))
            m_watcher.kill();
    }

    void itemShowsTheConnection()
    {
        FakeSystemFacts facts;
        ShellTray tray(OsKind::Linux);
        ConnectionStatus status;
        status.setLineName(QStringLiteral("Tokyo 01"));
        tray.follow(status);
        tray.refresh();

        QSet<QString> pictures;
        // On a timeout the report is empty, and the failure prints the reports seen so far with
        // the watcher's error output.
        const auto expect = [&](const QString& toolTip) {
            const QJsonObject report = reportSaying(toolTip);
            QStringList seen;
            for (const QJsonObject& each : std::as_const(m_reports))
                seen << QString::fromUtf8(QJsonDocument(each).toJson(QJsonDocument::Compact));
            QVERIFY2(
                !report.isEmpty(),
                qPrintable(seen.join(u'\n') + QString::fromUtf8(m_watcher.readAllStandardError())));
            pictures << report.value(QStringLiteral("picture")).toString();
        };
        expect(QStringLiteral("Kestro VPN — Disconnected · Tokyo 01"));
        status.setState(ConnectionState::Connecting);
        expect(QStringLiteral("Kestro VPN — Connecting · Tokyo 01"));
        status.setState(ConnectionState::Connected);
        expect(QStringLiteral("Kestro VPN — Connected · Tokyo 01"));
        // Set before the state, so that the tooltip tells of a dropped connection and not of a
        // plain Disconnected, as at the start.
        status.noteDrop();
        status.setState(ConnectionState::Disconnected);
        expect(QStringLiteral("Kestro VPN — Connection dropped · Tokyo 01"));
        // Four states, four pictures on the panel.
        QCOMPARE(pictures.size(), 4);
    }
};

QTEST_MAIN(TestTrayItem)
#include "tst_tray_item.moc"
