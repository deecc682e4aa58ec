/*
 * Drives a ConnectionStatus through the sequences of states and notes that a connection produces,
 * and checks the phase, tooltip and entry text it derives from them. walk() replays one named
 * sequence on a status object; the table tests feed it each Path, first against fixed English
 * texts, then against the other languages. The texts follow the language last loaded through the
 * static S::load, not anything held by the status object, so init() loads the first language again
 * before each test. The remaining tests cover a missing line name, markers inside a name, and how
 * long a problem lasts.
 */
#include "connection/ConnectionStatus.h"
#include "l10n/S.h"
#include "locale/AppLocale.h"
#include "locale/LanguageList.h"

#include <QSignalSpy>
#include <QTest>

using namespace kestro;

// QFETCH and addColumn need the type known to Qt's meta-type system, and the macro has to stand at
// global scope, hence the full name here ahead of the short alias below.
Q_DECLARE_METATYPE(kestro::ConnectionStatus::Phase)

namespace {

using Phase = ConnectionStatus::Phase;

// How the status comes to each row: the controller's states in order, with
// a failure or drop noted where the controller sends it.
enum class Path { Disconnected, Connecting, Connected, Disconnecting, Failed, Dropped };

// Expects a fresh status: the sequences do not reset what an earlier walk left, and a noted
// problem outlives a return to Disconnected.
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
        // Noted while still connecting. The Disconnected, Disconnecting, Disconnected that follow
        // must not wipe it, as the "failed" row expects Phase::Problem at the end of this
        // sequence.
        status.noteFailure();
        status.setState(ConnectionState::Disconnected);
        status.setState(ConnectionState::Disconnecting);
        status.setState(ConnectionState::Disconnected);
        break;
    case Path::Dropped:
        status.setState(ConnectionState::Connected);
        status.setState(ConnectionState::Connecting); // the one restart
        // Has to come after the restart's Connecting: a new attempt clears a problem, so a drop
        // noted one step earlier would be gone by the end.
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
    // Qt Test runs this before each data row too, which matters because
    // otherLanguagesTellEachState() leaves another language loaded.
    void init() { S::load(LanguageList::localeAt(0)); }

    // Every state in English, with the line "Tokyo 01": the tray's picture,
    // tooltip and connect entry.
    void tooltipAndEntry_data()
    {
        QTest::addColumn<Path>("path");
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("entryEnabled");
        const auto add = [](const char* name, Path path, Phase phase, const QString& state,
                            const QString& entry, bool enabled) {
            QTest::newRow(name) << path << phase
                                << QStringLiteral("Kestro VPN — %1 · Tokyo 01").arg(state) << entry
                                << enabled;
        };
        const QString connectTo = QStringLiteral("Connect to Tokyo 01");
        add("disconnected", Path::Disconnected, Phase::Disconnected, QStringLiteral("Disconnected"),
            connectTo, true);
        add("connecting", Path::Connecting, Phase::Connecting, QStringLiteral("Connecting"),
            QStringLiteral("Connecting"), false);
        add("connected", Path::Connected, Phase::Connected, QStringLiteral("Connected"),
            QStringLiteral("Disconnect from Tokyo 01"), true);
        // The phase has no value of its own for disconnecting: it shares Phase::Connecting, and
        // only the texts tell the two apart.
        add("disconnecting", Path::Disconnecting, Phase::Connecting,
            QStringLiteral("Disconnecting"), QStringLiteral("Disconnecting"), false);
        add("failed", Path::Failed, Phase::Problem, QStringLiteral("Connection failed"), connectTo,
            true);
        add("dropped", Path::Dropped, Phase::Problem, QStringLiteral("Connection dropped"),
            connectTo, true);
    }
    void tooltipAndEntry()
    {
        QFETCH(Path, path);
        QFETCH(Phase, phase);
        QFETCH(QString, toolTip);
        QFETCH(QString, entry);
        QFETCH(bool, entryEnabled);
        ConnectionStatus status;
        status.setLineName(QStringLiteral("Tokyo 01"));
        walk(status, path);
        QCOMPARE(status.phase(), phase);
        QCOMPARE(status.toolTip(), toolTip);
        QCOMPARE(status.actionText(), entry);
        QCOMPARE(status.actionEnabled(), entryEnabled);
    }

    // Every other language tells each state in its own words: filled in,
    // with the line's name, other than the English, and keeping the states
    // apart exactly where English does (the three ways back to
    // disconnected offer the same entry; every tooltip differs).
    void otherLanguagesTellEachState_data()
    {
        QTest::addColumn<int>("language");
        // Starts at 1 because index 0 is the English that the rows are compared with.
        for (int index = 1; index < LanguageList::kCount; ++index)
            QTest::addRow("%s", qPrintable(LanguageList::localeAt(index).toString())) << index;
    }
    void otherLanguagesTellEachState()
    {
        QFETCH(int, language);
        const QList<Path> paths { Path::Disconnected,  Path::Connecting, Path::Connected,
                                  Path::Disconnecting, Path::Failed,     Path::Dropped };
        // Loads the language before any text is read and collects the texts as strings, so the
        // English list stays as it was when the next call loads another language. Each path gets
        // its own status, so no problem carries over from the path before.
        const auto texts = [&paths](const AppLocale& locale) {
            S::load(locale);
            QList<std::pair<QString, QString>> told;
            for (Path path : paths) {
                ConnectionStatus status;
                status.setLineName(QStringLiteral("Tokyo 01"));
                walk(status, path);
                told.append({ status.toolTip(), status.actionText() });
            }
            return told;
        };
        const auto english = texts(LanguageList::localeAt(0));
        const auto told = texts(LanguageList::localeAt(language));
        for (qsizetype i = 0; i < paths.size(); ++i) {
            const auto& [toolTip, entry] = told.at(i);
            QVERIFY2(toolTip.contains(QStringLiteral("Tokyo 01")), qPrintable(toolTip));
            // A percent sign left in a text means a marker such as %1 was not filled in.
            QVERIFY2(!toolTip.contains(u'%') && !entry.contains(u'%'), qPrintable(toolTip + entry));
            QVERIFY(!entry.trimmed().isEmpty());
            QVERIFY2(toolTip != english.at(i).first, qPrintable(toolTip));
            QVERIFY2(entry != english.at(i).second, qPrintable(entry));
            // Compares each state with those before it. For Failed (i = 4) and Disconnected (j =
            // 0) English has "Connect to Tokyo 01" twice, so the two entries must be equal here as
            // well, while their tooltips must differ.
            for (qsizetype j = 0; j < i; ++j) {
                QCOMPARE(toolTip == told.at(j).first, english.at(i).first == english.at(j).first);
                QCOMPARE(entry == told.at(j).second, english.at(i).second == english.at(j).second);
            }
        }
    }

    // Without a chosen line: no line in the tooltip, and nothing to connect to.
    void withoutALine()
    {
        ConnectionStatus status;
        QCOMPARE(status.toolTip(), QStringLiteral("Kestro VPN — Disconnected"));
        QCOMPARE(status.actionText(), QStringLiteral("Connect"));
        QVERIFY(!status.actionEnabled());
        // Being connected enables the entry even with no line name, so the user can still
        // disconnect.
        status.setState(ConnectionState::Connected);
        QCOMPARE(status.actionText(), QStringLiteral("Disconnect"));
        QVERIFY(status.actionEnabled());
    }

    // A line's name is the user's text: markers in it are not filled in.
    void lineNameIsTakenAsItIs()
    {
        ConnectionStatus status;
        status.setLineName(QStringLiteral("%2 %1 Osaka"));
        // Filling in the name first and the state afterwards would put "Disconnected" in place of
        // the name's own %1.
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
        // Matches the eight calls made so far: four setState and one noteDrop in walk(), then
        // three setState here, the repeated Disconnected among them.
        QCOMPARE(changed.count(), 8);
        status.setLineName(QStringLiteral("Seoul 02"));
        // The same name again changes nothing, so the two calls raise the count by one, from 8 to
        // 9.
        status.setLineName(QStringLiteral("Seoul 02"));
        QCOMPARE(changed.count(), 9);
    }
};

QTEST_GUILESS_MAIN(TestConnectionStatus)
#include "tst_connection_status.moc"
