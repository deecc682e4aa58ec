#include "connection/ConnectionStatus.h"
#include "l10n/S.h"
#include "locale/AppLocale.h"

#include <QSignalSpy>
#include <QTest>

using namespace kestro;

Q_DECLARE_METATYPE(kestro::ConnectionStatus::Phase)

namespace {

using Phase = ConnectionStatus::Phase;

// How the status comes to each row: the controller's states in order, with
// a failure or drop noted where the controller sends it.
enum class Path { Disconnected, Connecting, Connected, Disconnecting, Failed, Dropped };

void walk(ConnectionStatus& status, Path path)
{
    switch (path) {
    case Path::Disconnected:
        status.setState(ConnectionState::Disconnected);
        break;
    case Path::Connecting:
        status.setState(ConnectionState::Connecting);
        break;
    case Path::Connected:
        status.setState(ConnectionState::Connecting);
        status.setState(ConnectionState::Connected);
        break;
    case Path::Disconnecting:
        status.setState(ConnectionState::Connected);
        status.setState(ConnectionState::Disconnecting);
        break;
    case Path::Failed:
        status.setState(ConnectionState::Connecting);
        status.noteFailure();
        status.setState(ConnectionState::Disconnected);
        status.setState(ConnectionState::Disconnecting);
        status.setState(ConnectionState::Disconnected);
        break;
    case Path::Dropped:
        status.setState(ConnectionState::Connected);
        status.setState(ConnectionState::Connecting); // the one restart
        status.noteDrop();
        status.setState(ConnectionState::Disconnecting);
        status.setState(ConnectionState::Disconnected);
        break;
    }
}

} // namespace

Q_DECLARE_METATYPE(Path)

class TestConnectionStatus : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { S::load(AppLocale::fromTag(QStringLiteral("en"))); }

    // Every state in every language, with the line "Tokyo 01": the tray's
    // picture, tooltip and connect entry.
    void tooltipAndEntry_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<Path>("path");
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("entryEnabled");
        struct Row
        {
            Path path;
            Phase phase;
            const char16_t* state;
            const char16_t* entry;
            bool enabled;
        };
        const auto add = [](const char* language, std::initializer_list<Row> rows) {
            static const char* names[] = { "disconnected",  "connecting", "connected",
                                           "disconnecting", "failed",     "dropped" };
            for (const Row& row : rows)
                QTest::addRow("%s %s", language, names[static_cast<int>(row.path)])
                    << QString::fromLatin1(language) << row.path << row.phase
                    << QStringLiteral("Kestro VPN — %1 · Tokyo 01")
                           .arg(QString::fromUtf16(row.state))
                    << QString::fromUtf16(row.entry) << row.enabled;
        };
        add("en",
            { { Path::Disconnected, Phase::Disconnected, u"Disconnected", u"Connect to Tokyo 01",
                true },
              { Path::Connecting, Phase::Connecting, u"Connecting", u"Connecting", false },
              { Path::Connected, Phase::Connected, u"Connected", u"Disconnect from Tokyo 01",
                true },
              { Path::Disconnecting, Phase::Connecting, u"Disconnecting", u"Disconnecting", false },
              { Path::Failed, Phase::Problem, u"Connection failed", u"Connect to Tokyo 01", true },
              { Path::Dropped, Phase::Problem, u"Connection dropped", u"Connect to Tokyo 01",
                true } });
        add("zh_CN",
            { { Path::Disconnected, Phase::Disconnected, u"已断开", u"连接到 Tokyo 01", true },
              { Path::Connecting, Phase::Connecting, u"正在连接", u"正在连接", false },
              { Path::Connected, Phase::Connected, u"已连接", u"断开与 Tokyo 01 的连接", true },
              { Path::Disconnecting, Phase::Connecting, u"断开中", u"断开中", false },
              { Path::Failed, Phase::Problem, u"连接失败", u"连接到 Tokyo 01", true },
              { Path::Dropped, Phase::Problem, u"连接已中断", u"连接到 Tokyo 01", true } });
        add("zh_TW",
            { { Path::Disconnected, Phase::Disconnected, u"已斷開", u"連接到 Tokyo 01", true },
              { Path::Connecting, Phase::Connecting, u"正在連接", u"正在連接", false },
              { Path::Connected, Phase::Connected, u"已連接", u"斷開與 Tokyo 01 的連接", true },
              { Path::Disconnecting, Phase::Connecting, u"斷開中", u"斷開中", false },
              { Path::Failed, Phase::Problem, u"連接失敗", u"連接到 Tokyo 01", true },
              { Path::Dropped, Phase::Problem, u"連接已中斷", u"連接到 Tokyo 01", true } });
        add("ko_KR",
            { { Path::Disconnected, Phase::Disconnected, u"연결 해제됨", u"Tokyo 01에 연결", true },
              { Path::Connecting, Phase::Connecting, u"연결 중", u"연결 중", false },
              { Path::Connected, Phase::Connected, u"연결됨", u"Tokyo 01 연결 해제", true },
              { Path::Disconnecting, Phase::Connecting, u"연결 해제 중", u"연결 해제 중", false },
              { Path::Failed, Phase::Problem, u"연결 실패", u"Tokyo 01에 연결", true },
              { Path::Dropped, Phase::Problem, u"연결 끊김", u"Tokyo 01에 연결", true } });
        add("ja_JP",
            { { Path::Disconnected, Phase::Disconnected, u"切断済み", u"Tokyo 01 に接続", true },
              { Path::Connecting, Phase::Connecting, u"接続中", u"接続中", false },
              { Path::Connected, Phase::Connected, u"接続済み", u"Tokyo 01 から切断", true },
              { Path::Disconnecting, Phase::Connecting, u"切断中", u"切断中", false },
              { Path::Failed, Phase::Problem, u"接続に失敗しました", u"Tokyo 01 に接続", true },
              { Path::Dropped, Phase::Problem, u"接続が切れました", u"Tokyo 01 に接続", true } });
    }
    void tooltipAndEntry()
    {
        QFETCH(QString, language);
        QFETCH(Path, path);
        QFETCH(Phase, phase);
        QFETCH(QString, toolTip);
        QFETCH(QString, entry);
        QFETCH(bool, entryEnabled);
        S::load(AppLocale::fromTag(language));
        ConnectionStatus status;
        status.setLineName(QStringLiteral("Tokyo 01"));
        walk(status, path);
        QCOMPARE(status.phase(), phase);
        QCOMPARE(status.toolTip(), toolTip);
        QCOMPARE(status.actionText(), entry);
        QCOMPARE(status.actionEnabled(), entryEnabled);
    }

    // Without a chosen line: no line in the tooltip, and nothing to connect to.
    void withoutALine()
    {
        ConnectionStatus status;
        QCOMPARE(status.toolTip(), QStringLiteral("Kestro VPN — Disconnected"));
        QCOMPARE(status.actionText(), QStringLiteral("Connect"));
        QVERIFY(!status.actionEnabled());
        status.setState(ConnectionState::Connected);
        QCOMPARE(status.actionText(), QStringLiteral("Disconnect"));
        QVERIFY(status.actionEnabled());
    }

    // A line's name is the user's text: markers in it are not filled in.
    void lineNameIsTakenAsItIs()
    {
        ConnectionStatus status;
        status.setLineName(QStringLiteral("%2 %1 Osaka"));
        QCOMPARE(status.toolTip(), QStringLiteral("Kestro VPN — Disconnected · %2 %1 Osaka"));
        QCOMPARE(status.actionText(), QStringLiteral("Connect to %2 %1 Osaka"));
    }

    // A problem stays through the fall back and any number of looks, and
    // goes with the next attempt; every change is announced.
    void problemLastsUntilTheNextAttempt()
    {
        ConnectionStatus status;
        QSignalSpy changed(&status, &ConnectionStatus::changed);
        walk(status, Path::Dropped);
        QCOMPARE(status.phase(), Phase::Problem);
        status.setState(ConnectionState::Disconnected);
        QCOMPARE(status.phase(), Phase::Problem);
        status.setState(ConnectionState::Connecting);
        QCOMPARE(status.phase(), Phase::Connecting);
        status.setState(ConnectionState::Disconnected);
        QCOMPARE(status.phase(), Phase::Disconnected);
        QCOMPARE(changed.count(), 8);
        status.setLineName(QStringLiteral("Seoul 02"));
        status.setLineName(QStringLiteral("Seoul 02"));
        QCOMPARE(changed.count(), 9);
    }
};

QTEST_GUILESS_MAIN(TestConnectionStatus)
#include "tst_connection_status.moc"
