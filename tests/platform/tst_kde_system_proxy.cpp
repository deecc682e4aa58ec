// Linux beyond GNOME: whose proxy settings are switched (the choice over the
// desktop and its tools), KDE's commands, and KDE's real tools against a
// scratch kioslaverc with the reparse signal watched on the session bus.
#include "platform/ProcessCommandRunner.h"
#include "platform/linux/KdeSystemProxy.h"
#include "platform/linux/LinuxProxyChoice.h"
#include "platform/linux/LinuxSystemProxy.h"
#include "support/FakeSystemFacts.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace kestro;
using namespace kestro::test;
using namespace Qt::StringLiterals;

namespace {

// Stands for a tool that ran and exited with 0. The braces fill CommandResult in order: it ran,
// exit code, standard output, standard error.
CommandResult ok(const QByteArray& output = {})
{
    return { true, 0, output, {} };
}

// The first flag stays true here: the tool did run and then exited with 1, which is a different
// case from a program that could not be run at all.
CommandResult failed()
{
    return { true, 1, {}, QByteArray("failed") };
}

// Turns the recorded calls into one text, a line per command, so that one comparison covers the
// commands, their arguments and their order. Words are joined by single spaces, so "Proxy
// Settings" as one argument looks the same as two arguments. No calls give an empty text, which is
// how a row says that nothing was run.
QString joined(const QList<QStringList>& calls)
{
    QStringList lines;
    for (const QStringList& call : calls)
        lines << call.join(u' ');
    return lines.join(u'\n');
}

// kioslaverc and GNOME's settings as a scripted runner holds them: writes
// change them, reads answer from them, as the real tools would.
struct ScriptedDesktops
{
    // Held by key name alone, such as "ProxyType"; the file and group in the command are not
    // looked at.
    QMap<QString, QString> kde;
    // Held by schema and key with a space between, such as "org.gnome.system.proxy mode", because
    // the same key name may occur in more than one schema.
    QMap<QString, QString> gnome;
    bool gnomeSchema = true;
    // Fails the writes only: kreadconfig calls are still answered from the map.
    bool kdeWritesFail = false;

    // Picks the answer from the program's name and the position of its arguments.
    // QStringList::value() gives an empty string past the end, so a call with too few arguments
    // gets an answer instead of stopping the test.
    CommandResult answer(const QString& program, const QStringList& arguments)
    {
        if (program == u"gsettings"_s) {
            // The question whether GNOME's schema is installed. It comes before the check below,
            // which fails any other gsettings call when the schema is absent.
            if (arguments.value(0) == u"list-keys"_s)
                return gnomeSchema ? ok("mode\n") : failed();
            if (!gnomeSchema)
                return failed();
            const QString key = arguments.value(1) + u' ' + arguments.value(2);
            // For "gsettings set org.gnome.system.proxy.http port 10809" the key is
            // "org.gnome.system.proxy.http port" and argument 3 is the value, 10809.
            if (arguments.value(0) == u"set"_s) {
                gnome[key] = arguments.value(3);
                return ok();
            }
            // Each value is printed in single quotes, as gsettings prints strings, and a key that
            // was never set reads as ''. The reader therefore has to strip quotes and the newline.
            return ok((u"'"_s + gnome.value(key) + u"'\n"_s).toUtf8());
        }
        // kwriteconfig5/kreadconfig5 --file kioslaverc --group G --key K [value]
        const QString key = arguments.value(5);
        // Matching the start of the name lets kwriteconfig5 and kwriteconfig6 share one map.
        // Counting from 0, the key is argument 5 and the value argument 6, after --file,
        // kioslaverc, --group, the group's name and --key.
        if (program.startsWith(u"kwriteconfig"_s)) {
            if (kdeWritesFail)
                return failed();
            kde[key] = arguments.value(6);
            return ok();
        }
        // What is left is taken as a read. A missing key prints a bare newline and still exits
        // with 0, so an unset key is no failure.
        return ok((kde.value(key) + u'\n').toUtf8());
    }
};

// The real KDE tools, for the file in XDG_CONFIG_HOME.
QString kreadconfig(const QString& key)
{
    // The exit code is not looked at: a tool that did not start gives the same empty text as an
    // unset key. The tests that read through this call needKdeTools() first.
    QProcess p;
    p.start(u"kreadconfig5"_s,
            { u"--file"_s, u"kioslaverc"_s, u"--group"_s, u"Proxy Settings"_s, u"--key"_s, key });
    p.waitForFinished();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Sets up kioslaverc directly, past the code under test, so that a test can begin from settings
// that LinuxSystemProxy did not write.
void kwriteconfig(const QString& key, const QString& value)
{
    QProcess p;
    p.start(u"kwriteconfig5"_s,
            { u"--file"_s, u"kioslaverc"_s, u"--group"_s, u"Proxy Settings"_s, u"--key"_s, key,
              value });
    p.waitForFinished();
    QCOMPARE(p.exitCode(), 0);
}

// Removes the quotes gsettings puts around strings, so 'manual' compares equal to manual. Quotes
// inside a value would go too.
QString gsetting(const QString& schema, const QString& key)
{
    QProcess p;
    p.start(u"gsettings"_s, { u"get"_s, schema, key });
    p.waitForFinished();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().remove(u'\'');
}

// Unlike kwriteconfig() this does not stay in the scratch directory: the dconf service on the
// session bus does the writing, into the database it opened when it started.
void setGsetting(const QString& schema, const QString& key, const QString& value)
{
    QProcess p;
    p.start(u"gsettings"_s, { u"set"_s, schema, key, value });
    p.waitForFinished();
    QCOMPARE(p.exitCode(), 0);
}

bool gnomeForReal()
{
    QProcess p;
    p.start(u"gsettings"_s, { u"list-keys"_s, u"org.gnome.system.proxy"_s });
    // The exit status is asked before the exit code, because the code means nothing after a crash.
    // A gsettings that is not installed makes waitForFinished() return false. The bus address is
    // required too, since writes go through a service on that bus.
    return p.waitForFinished() && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0
        && !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
}

// A KDE session without the version 6 tools and with those of version 5. The tests that use it
// give the session outright instead of asking LinuxSession::of(), so the result does not depend on
// the desktop they are run from.
const LinuxSession kKde5 { u"KDE"_s, false, true };

} // namespace

// Counts the reparse signals that reach the session bus.
class ReparseWatcher : public QObject
{
    Q_OBJECT
public:
    // A connection of its own: the signal is seen only if it crossed the bus.
    bool watch()
    {
        // A connection made under its own name is separate from the shared
        // QDBusConnection::sessionBus(). On the shared one a signal sent by this same process
        // could be seen without leaving it.
        m_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"kde-reparse-watcher"_s));
        // The empty service name accepts the signal from whichever sender emits it; path,
        // interface and signal name must still match. A false result means that the bus was not
        // reached or the signal could not be subscribed to, and the test then skips its count.
        return m_bus->isConnected()
            && m_bus->connect(QString(), u"/KIO/Scheduler"_s, u"org.kde.KIO.Scheduler"_s,
                              u"reparseSlaveConfiguration"_s, this, SLOT(reparse(QString)));
    }
    ~ReparseWatcher() override
    {
        // The object must go before disconnectFromBus(): a named connection is closed only when no
        // QDBusConnection still refers to it. If watch() was never called both lines do nothing.
        m_bus.reset();
        QDBusConnection::disconnectFromBus(u"kde-reparse-watcher"_s);
    }

    // Grows together with the arguments list, one entry per signal. D-Bus delivers to the slot
    // from the event loop, so a test has to let the loop run before it compares.
    int count = 0;
    QStringList arguments;

public slots:
    void reparse(const QString& argument)
    {
        ++count;
        arguments << argument;
    }

private:
    // Null until watch() is called, since a QDBusConnection has no default constructor.
    std::unique_ptr<QDBusConnection> m_bus;
};

// The cases go from pure functions (choice, addresses), through commands recorded by a scripted
// runner, to the real tools. Qt Test calls init() and cleanup() around each data row, so every row
// begins with an empty kioslaverc and no row sees what another wrote.
class TestKdeSystemProxy : public QObject
{
    Q_OBJECT
private:
    // Optional so that a new directory can be made for each row and deleted after it, while the
    // test object itself lives through the whole run.
    std::optional<QTemporaryDir> m_config;
    // Empty when the variable was unset as well as when it was set to nothing.
    // eachDesktopJudgedOnItsOwnForReal() then falls back to .config in the home directory.
    QByteArray m_oldConfigHome;

    void needKdeTools()
    {
        // Both are needed, as settings are written with one and checked with the other. Only
        // version 5 will do, because kKde5 makes the proxy use that version's commands.
        if (QStandardPaths::findExecutable(u"kwriteconfig5"_s).isEmpty()
            || QStandardPaths::findExecutable(u"kreadconfig5"_s).isEmpty())
            QSKIP("needs kwriteconfig5 and kreadconfig5 (libkf5config-bin)");
    }

private slots:
    // The KDE tools write and read the kioslaverc of XDG_CONFIG_HOME: a
    // scratch one per case, never the developer's own.
    void init()
    {
        // Saved before it is overwritten below; cleanup() puts it back.
        m_oldConfigHome = qgetenv("XDG_CONFIG_HOME");
        m_config.emplace();
        // Child processes inherit this environment, so the helpers above and the tools started by
        // ProcessCommandRunner work on the same scratch file.
        qputenv("XDG_CONFIG_HOME", m_config->path().toUtf8());
    }
    void cleanup()
    {
        // The variable is put back before the directory is deleted, so it never names a directory
        // that is gone. If it was unset before, it is now set but empty, which the XDG rules treat
        // the same way.
        qputenv("XDG_CONFIG_HOME", m_oldConfigHome);
        m_config.reset();
    }

    // Whose settings are switched, and whether the desktop's programs follow
    // one of them (when not, the user is told to point them at the core).
    void choice_data()
    {
        // The first four columns are what is known of the machine: the desktop's name, which may
        // be a list with colons, the tools of each KDE version, and GNOME's schema. The last three
        // are the expected choice, where kdeVersion 0 means that KDE's settings are left alone.
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<bool>("kde6");
        QTest::addColumn<bool>("kde5");
        QTest::addColumn<bool>("schema");
        QTest::addColumn<bool>("gnome");
        QTest::addColumn<int>("kdeVersion");
        QTest::addColumn<bool>("systemWide");
        QTest::newRow("GNOME") << "GNOME" << false << false << true << true << 0 << true;
        // Having KDE's tools installed does not make it a KDE session: both versions are there,
        // yet kdeVersion stays 0.
        QTest::newRow("Ubuntu's GNOME")
            << "ubuntu:GNOME" << true << true << true << true << 0 << true;
        // A desktop named GNOME has its settings switched even when the schema was not found; for
        // names that are not known the schema decides.
        QTest::newRow("GNOME without its schema, as before")
            << "GNOME" << false << false << false << true << 0 << true;
        // This desktop and the ones that follow down to Pantheon read GNOME's settings, so they
        // count as system-wide although most of the names do not say GNOME.
        QTest::newRow("Cinnamon") << "X-Cinnamon" << false << false << true << true << 0 << true;
        QTest::newRow("MATE") << "MATE" << false << false << true << true << 0 << true;
        QTest::newRow("Unity") << "Unity" << false << false << true << true << 0 << true;
        QTest::newRow("Budgie") << "Budgie:GNOME" << false << false << true << true << 0 << true;
        QTest::newRow("Pantheon") << "Pantheon" << false << false << true << true << 0 << true;
        // Without a name the schema alone decides. GNOME's settings are switched for the programs
        // that read them, but systemWide is false because nothing shows that the desktop follows
        // them.
        QTest::newRow("no desktop named, GNOME's schema there")
            << "" << false << true << true << true << 0 << false;
        QTest::newRow("no desktop named, no schema: nothing switched")
            << "" << false << true << false << false << 0 << false;
        // The widest trap for an unknown desktop: everything is installed, and still only GNOME's
        // settings are switched and no system-wide effect is claimed.
        QTest::newRow("Xfce with KDE's tools and GNOME's schema installed")
            << "XFCE" << true << true << true << true << 0 << false;
        QTest::newRow("Xfce without GNOME's schema")
            << "XFCE" << false << false << false << false << 0 << false;
        QTest::newRow("i3") << "i3" << false << false << true << true << 0 << false;
        QTest::newRow("sway") << "sway" << false << false << false << false << 0 << false;
        QTest::newRow("LXQt") << "LXQt" << false << true << true << true << 0 << false;
        // Both are switched here, as programs of either kind may run in the session. The KDE tools
        // are what makes it system-wide.
        QTest::newRow("KDE 5 with GNOME's schema")
            << "KDE" << false << true << true << true << 5 << true;
        QTest::newRow("KDE 5 without GNOME's schema")
            << "KDE" << false << true << false << false << 5 << true;
        // One version is written, not both: with the two pairs installed the answer is 6.
        QTest::newRow("KDE 6 preferred over 5")
            << "KDE" << true << true << false << false << 6 << true;
        // The list is split at the colon and compared without regard to case, so "X-Custom:kde"
        // counts as KDE.
        QTest::newRow("KDE in a list, any case")
            << "X-Custom:kde" << false << true << true << true << 5 << true;
        // The same gnome value as in the KDE 5 row above but systemWide false: without the tools
        // KDE's own settings cannot be written.
        QTest::newRow("KDE without its tools: GNOME's, which KDE's programs ignore")
            << "KDE" << false << false << true << true << 0 << false;
        QTest::newRow("KDE without its tools or GNOME's schema")
            << "KDE" << false << false << false << false << 0 << false;
        // Whole entries are compared, not parts of them. A search for "KDE" inside the name would
        // give version 5 here, since its tools are present.
        QTest::newRow("a name that only contains KDE")
            << "KDEish" << false << true << true << true << 0 << false;
        // GNOME's settings are switched because of the schema, not the name; systemWide false is
        // what shows that the name did not match.
        QTest::newRow("a name that only contains GNOME")
            << "NotGNOME" << false << false << true << true << 0 << false;
    }
    void choice()
    {
        QFETCH(QString, desktop);
        QFETCH(bool, kde6);
        QFETCH(bool, kde5);
        QFETCH(bool, schema);
        QFETCH(bool, gnome);
        QFETCH(int, kdeVersion);
        QFETCH(bool, systemWide);
        const LinuxProxyChoice choice
            = chooseLinuxProxies(LinuxSession { desktop, kde6, kde5 }, schema);
        // Compared field by field, so a failure names the part of the choice that is wrong.
        QCOMPARE(choice.gnome, gnome);
        QCOMPARE(choice.kdeVersion, kdeVersion);
        QCOMPARE(choice.systemWide, systemWide);
    }

    // The session comes from the system facts: the desktop's name and both
    // tools of one version.
    void sessionFromFacts()
    {
        FakeSystemFacts facts;
        facts.desktop = u"KDE"_s;
        // Version 6 has only its writing tool here, so it must not count; version 5 has both. With
        // half a pair, settings could be written but not read back.
        facts.programs = { u"kwriteconfig6"_s, u"kwriteconfig5"_s, u"kreadconfig5"_s };
        const LinuxSession session = LinuxSession::of(facts);
        QCOMPARE(session.desktop, u"KDE"_s);
        QVERIFY(!session.kdeConfig6);
        QVERIFY(session.kdeConfig5);
    }

    // The connect and disconnect columns hold the exact commands in order, in the form joined()
    // gives. The told column is the number of times the callback runs over both steps: 2 on KDE,
    // once for each step, and 0 elsewhere.
    void commandsPerSession_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QStringList>("programs");
        QTest::addColumn<bool>("schema");
        QTest::addColumn<QString>("connect");
        QTest::addColumn<QString>("disconnect");
        QTest::addColumn<int>("told");
        const QString kde = u"--file kioslaverc --group Proxy Settings --key "_s;
        // The pieces are joined by the compiler into one text. The last line has no newline,
        // because joined() puts newlines only between commands.
        const QString gnomeConnect = u"gsettings set org.gnome.system.proxy mode manual\n"
                                     "gsettings set org.gnome.system.proxy.http enabled true\n"
                                     "gsettings set org.gnome.system.proxy.http host 127.0.0.1\n"
                                     "gsettings set org.gnome.system.proxy.http port 10809\n"
                                     "gsettings set org.gnome.system.proxy use-same-proxy true"_s;
        const QString gnomeOff = u"gsettings set org.gnome.system.proxy mode none"_s;
        const QString schemaCheck = u"gsettings list-keys org.gnome.system.proxy"_s;
        // Expects the three addresses first and ProxyType 1 last, so the file names its proxies
        // before it turns them on. Host and port are parted by a space, as KDE writes them. The
        // socks line has port 10808 although setServer() is given only the address with 10809.
        const auto kdeConnect = [&kde](int v) -> QString {
            const QString w = u"kwriteconfig%1 "_s.arg(v) + kde;
            return w + u"httpProxy http://127.0.0.1 10809\n"_s + w
                + u"httpsProxy http://127.0.0.1 10809\n"_s + w
                + u"socksProxy socks://127.0.0.1 10808\n"_s + w + u"ProxyType 1"_s;
        };
        const QString kde5Off = u"kwriteconfig5 "_s + kde + u"ProxyType 0"_s;
        // Both tools of the version are listed, as LinuxSession::of() counts a version only when
        // the pair is complete.
        const QStringList kde5Tools { u"kwriteconfig5"_s, u"kreadconfig5"_s };
        const QStringList bothTools
            = kde5Tools + QStringList { u"kwriteconfig6"_s, u"kreadconfig6"_s };

        // The schema check appears in the connect text only: the answer is kept, and the
        // disconnect that follows does not ask again. KDE's commands come before GNOME's in both
        // steps.
        QTest::newRow("KDE with GNOME's schema: both")
            << "KDE" << kde5Tools << true
            << QString(schemaCheck + u'\n' + kdeConnect(5) + u'\n' + gnomeConnect)
            << QString(kde5Off + u'\n' + gnomeOff) << 2;
        QTest::newRow("KDE without GNOME's schema: KDE alone")
            << "KDE" << kde5Tools << false << QString(schemaCheck + u'\n' + kdeConnect(5))
            << kde5Off << 2;
        // Both pairs of tools are installed, and the commands of both steps must use version 6
        // alone.
        QTest::newRow("Plasma 6") << "KDE" << bothTools << false
                                  << QString(schemaCheck + u'\n' + kdeConnect(6))
                                  << QString(u"kwriteconfig6 "_s + kde + u"ProxyType 0"_s) << 2;
        // No schema check is expected, since the name GNOME already settles the choice.
        QTest::newRow("GNOME: nothing asked, nothing told")
            << "GNOME" << bothTools << true << gnomeConnect << gnomeOff << 0;
        // GNOME's programs there still read it; the desktop's own do not.
        QTest::newRow("Xfce with GNOME's schema: GNOME's after asking")
            << "XFCE" << bothTools << true << QString(schemaCheck + u'\n' + gnomeConnect)
            << gnomeOff << 0;
        // Nothing to switch, so nothing fails: a disconnect is not left
        // looking as if a proxy were still set.
        QTest::newRow("sway without it: nothing switched")
            << "sway" << QStringList() << false << schemaCheck << QString() << 0;
    }
    void commandsPerSession()
    {
        QFETCH(QString, desktop);
        QFETCH(QStringList, programs);
        QFETCH(bool, schema);
        QFETCH(QString, connect);
        QFETCH(QString, disconnect);
        QFETCH(int, told);
        FakeSystemFacts facts;
        facts.desktop = desktop;
        facts.programs = programs;
        ScriptedDesktops desktops;
        desktops.gnomeSchema = schema;
        // Holds a reference to desktops, which is declared before the proxy and so outlives each
        // command the proxy runs.
        facts.runner.answer = [&desktops](const QString& program, const QStringList& arguments) {
            return desktops.answer(program, arguments);
        };
        int tellings = 0;
        // The third argument replaces the telling of KDE's running programs by a counter, so this
        // test needs no session bus.
        LinuxSystemProxy proxy(facts.runner, LinuxSession::of(facts), [&tellings] { ++tellings; });

        // waitFor() runs an event loop until the coroutine is done, so the recorded calls are
        // complete on the next line.
        QVERIFY(QCoro::waitFor(proxy.setServer(u"http://127.0.0.1:10809"_s)));
        QCOMPARE(joined(facts.runner.calls), connect);
        // Without this the second comparison would also contain the connect commands. The proxy
        // object is kept, and with it the answer about the schema.
        facts.runner.calls.clear();
        // A disconnect succeeds whether or not GNOME's schema is there.
        QVERIFY(QCoro::waitFor(proxy.setEnabled(false)));
        QCOMPARE(joined(facts.runner.calls), disconnect);
        QCOMPARE(tellings, told);
    }

    // One desktop failing still switches the other, and the answer says so.
    void oneDesktopFailingDoesNotSpareTheOther()
    {
        FakeSystemFacts facts;
        ScriptedDesktops desktops;
        desktops.kdeWritesFail = true;
        // Set to manual beforehand, so that "none" below proves a write to GNOME's settings and
        // not just a starting value.
        desktops.gnome[u"org.gnome.system.proxy mode"_s] = u"manual"_s;
        facts.runner.answer = [&desktops](const QString& program, const QStringList& arguments) {
            return desktops.answer(program, arguments);
        };
        int tellings = 0;
        LinuxSystemProxy proxy(facts.runner, kKde5, [&tellings] { ++tellings; });
        // KDE's write fails and comes first, yet GNOME's must still be made. The result is false
        // because one of the two failed.
        QVERIFY(!QCoro::waitFor(proxy.setEnabled(false)));
        QCOMPARE(desktops.gnome.value(u"org.gnome.system.proxy mode"_s), u"none"_s);
        // The address has no scheme here, unlike in the other tests, and host and port are still
        // taken apart: GNOME gets 10809 as its port.
        QVERIFY(!QCoro::waitFor(proxy.setServer(u"127.0.0.1:10809"_s)));
        QCOMPARE(desktops.gnome.value(u"org.gnome.system.proxy.http port"_s), u"10809"_s);
    }

    // The endpoint column is host and port with a colon between, or empty where the value must be
    // refused.
    void kdeAddresses_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("KDE's form") << "http://127.0.0.1 10809"
                                    << "127.0.0.1:10809";
        QTest::newRow("socks scheme") << "socks://127.0.0.1 10808"
                                      << "127.0.0.1:10808";
        QTest::newRow("no scheme") << "proxy.example.org 3128"
                                   << "proxy.example.org:3128";
        // The colon after the scheme must not be taken for the one before the port: the result is
        // proxy.example.org and 8080.
        QTest::newRow("colon form KDE also reads") << "http://proxy.example.org:8080"
                                                   << "proxy.example.org:8080";
        QTest::newRow("trailing newline") << "http://127.0.0.1 10809\n"
                                          << "127.0.0.1:10809";
        QTest::newRow("empty") << ""
                               << "";
        // No port is assumed from the scheme; without one the address is refused.
        QTest::newRow("host only") << "http://proxy.example.org"
                                   << "";
        QTest::newRow("port not a number") << "http://127.0.0.1 http"
                                           << "";
        // With the scheme and the last word taken off, "a b" is left, and a host may not contain a
        // space.
        QTest::newRow("two words for a host") << "http://a b 10809"
                                              << "";
        QTest::newRow("scheme only") << "http:// 10809"
                                     << "";
    }
    void kdeAddresses()
    {
        QFETCH(QString, value);
        QFETCH(QString, endpoint);
        const std::optional<ProxyEndpoint> parsed = KdeSystemProxy::parseAddress(value);
        // A refused value becomes an empty text. It cannot be mixed up with a parsed one, which
        // has at least the colon.
        QCOMPARE(parsed ? parsed->host + u':' + parsed->port : QString(), endpoint);
        // Formatting and parsing again must give the same endpoint. The scheme is not part of it,
        // so the socks row may go out as http with port 10808 and still compare equal.
        if (parsed)
            QCOMPARE(
                KdeSystemProxy::parseAddress(KdeSystemProxy::formatAddress(u"http"_s, *parsed)),
                parsed);
    }

    // Connect and disconnect as the launcher does them, through the real
    // tools: kioslaverc points at the core, then is switched back off, and
    // KDE's running programs hear of each change on the session bus.
    void connectAndDisconnectForReal()
    {
        needKdeTools();
        ProcessCommandRunner runner;
        // No callback is passed, so the proxy's own way of telling KDE is used; that is what the
        // watcher listens for.
        LinuxSystemProxy proxy(runner, kKde5);
        ReparseWatcher watcher;
        // Subscribed before the first change, or early signals would be missed. The variable is
        // tested first, so no connection is tried where there is no bus.
        const bool watching
            = !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") && watcher.watch();

        QVERIFY(!QCoro::waitFor(proxy.isEnabled()));
        QVERIFY(QCoro::waitFor(proxy.setServer(u"http://127.0.0.1:10809"_s)));
        // setServer() has already written ProxyType 1; this second step follows the launcher's
        // order and counts as a change of its own for the signals below.
        QVERIFY(QCoro::waitFor(proxy.setEnabled(true)));
        QCOMPARE(kreadconfig(u"ProxyType"_s), u"1"_s);
        QCOMPARE(kreadconfig(u"httpProxy"_s), u"http://127.0.0.1 10809"_s);
        QCOMPARE(kreadconfig(u"httpsProxy"_s), u"http://127.0.0.1 10809"_s);
        QCOMPARE(kreadconfig(u"socksProxy"_s), u"socks://127.0.0.1 10808"_s);
        // Shows that the tools really wrote into the scratch directory and not into the user's
        // settings.
        QVERIFY(QFile::exists(m_config->filePath(u"kioslaverc"_s)));
        QVERIFY(QCoro::waitFor(proxy.isEnabled()));
        const std::optional<ProxyEndpoint> server = QCoro::waitFor(proxy.activeServer());
        QVERIFY(server && server->isCoreAddress());

        QVERIFY(QCoro::waitFor(proxy.setEnabled(false)));
        QCOMPARE(kreadconfig(u"ProxyType"_s), u"0"_s);
        QVERIFY(!QCoro::waitFor(proxy.isEnabled()));

        // Skipped only here, after the checks of the settings, so those still count on a machine
        // without a session bus.
        if (!watching)
            QSKIP(
                "the settings are right; the signal needs a session bus (scripts/with-session.sh)");
        // One signal each for setServer(), setEnabled(true) and setEnabled(false). They arrive
        // through the event loop, so the count is waited for and not read at once.
        QTRY_COMPARE(watcher.count, 3);
        QCOMPARE(watcher.arguments, QStringList({ QString(), QString(), QString() }));
    }

    // What a new run finds in kioslaverc, and what its start-up reset (or
    // the end-of-process switch-off) leaves there: only the core's own
    // manual proxy is switched off.
    void startUpResetForReal_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("http");
        QTest::addColumn<QString>("typeAfter");
        QTest::newRow("left at the core") << "1"
                                          << "http://127.0.0.1 10809"
                                          << "0";
        QTest::newRow("left at the core, colon form") << "1"
                                                      << "http://127.0.0.1:10809"
                                                      << "0";
        QTest::newRow("the user's own proxy") << "1"
                                              << "http://proxy.example.org 3128"
                                              << "1";
        // Type 2 is not the manual proxy, so the core's address beside it is a leftover that is
        // not in use, and the type must stay 2.
        QTest::newRow("the user's PAC file, old core address") << "2"
                                                               << "http://127.0.0.1 10809"
                                                               << "2";
        QTest::newRow("off already") << "0"
                                     << "http://127.0.0.1 10809"
                                     << "0";
        QTest::newRow("never set") << ""
                                   << ""
                                   << "";
    }
    void startUpResetForReal()
    {
        needKdeTools();
        QFETCH(QString, type);
        QFETCH(QString, http);
        QFETCH(QString, typeAfter);
        // An empty type writes nothing at all, so the "never set" row starts without a kioslaverc.
        if (!type.isEmpty()) {
            kwriteconfig(u"ProxyType"_s, type);
            kwriteconfig(u"httpProxy"_s, http);
        }
        ProcessCommandRunner runner;
        LinuxSystemProxy proxy(runner, kKde5, [] {});
        // The return value says whether something was switched off, which is the case just when
        // the type changes: true for 1 to 0, false for 1 to 1, 2 to 2 and 0 to 0.
        QCOMPARE(QCoro::waitFor(proxy.switchOffIfPointingAtCore()), type != typeAfter);
        QCOMPARE(kreadconfig(u"ProxyType"_s), typeAfter);
        // Only the type is switched; the address stays in the file as it was, also after a reset.
        QCOMPARE(kreadconfig(u"httpProxy"_s), http);
    }

    // A run that was killed while connected never switched its proxy off;
    // the next run's start-up reset does.
    void killedRunsProxyIsResetForReal()
    {
        needKdeTools();
        ProcessCommandRunner runner;
        {
            // The object goes at the end of this block with the proxy still on. The check after
            // the block shows that its destructor does not switch anything off.
            LinuxSystemProxy killedRun(runner, kKde5, [] {});
            QVERIFY(QCoro::waitFor(killedRun.setServer(u"http://127.0.0.1:10809"_s)));
            QVERIFY(QCoro::waitFor(killedRun.setEnabled(true)));
        }
        QCOMPARE(kreadconfig(u"ProxyType"_s), u"1"_s);
        // A new object remembers nothing of the first run: it must recognise the core's address
        // from kioslaverc alone.
        LinuxSystemProxy nextRun(runner, kKde5, [] {});
        QVERIFY(QCoro::waitFor(nextRun.switchOffIfPointingAtCore()));
        QCOMPARE(kreadconfig(u"ProxyType"_s), u"0"_s);
    }

    // On KDE with GNOME's settings too, each desktop is judged on its own:
    // the user's proxy in one survives the reset of the other.
    void eachDesktopJudgedOnItsOwnForReal_data()
    {
        QTest::addColumn<bool>("kdeIsCore");
        QTest::addColumn<bool>("gnomeIsCore");
        QTest::newRow("KDE ours, GNOME the user's") << true << false;
        QTest::newRow("GNOME ours, KDE the user's") << false << true;
        QTest::newRow("both ours") << true << true;
        QTest::newRow("both the user's") << false << false;
    }
    void eachDesktopJudgedOnItsOwnForReal()
    {
        needKdeTools();
        if (!gnomeForReal())
            QSKIP("needs gsettings with GNOME's proxy schema and a session bus");
        QFETCH(bool, kdeIsCore);
        QFETCH(bool, gnomeIsCore);
        // gsettings reads dconf's database under XDG_CONFIG_HOME, where the
        // bus-started dconf service, which kept the old one, does not write.
        const QString configHome = m_oldConfigHome.isEmpty() ? QDir::homePath() + u"/.config"_s
                                                             : QString::fromUtf8(m_oldConfigHome);
        // The directory is made if need be, so that the link below points to something that
        // exists.
        QVERIFY(QDir().mkpath(configHome + u"/dconf"_s));
        // Puts the real dconf directory under the scratch one by a link, so that gsettings reads
        // the same database the service writes. When the scratch directory is deleted the link
        // goes, not what it points to.
        QVERIFY(QFile::link(configHome + u"/dconf"_s, m_config->filePath(u"dconf"_s)));
        kwriteconfig(u"ProxyType"_s, u"1"_s);
        // ProxyType is manual in both cases; only the address tells the core's proxy from the
        // user's.
        kwriteconfig(u"httpProxy"_s,
                     kdeIsCore ? u"http://127.0.0.1 10809"_s : u"http://kde.example.org 3128"_s);
        const QString http = u"org.gnome.system.proxy.http"_s;
        setGsetting(http, u"host"_s, gnomeIsCore ? u"127.0.0.1"_s : u"gnome.example.org"_s);
        setGsetting(http, u"port"_s, gnomeIsCore ? u"10809"_s : u"8080"_s);
        // The mode is set after host and port, so the address is complete when the manual proxy is
        // turned on.
        setGsetting(u"org.gnome.system.proxy"_s, u"mode"_s, u"manual"_s);

        ProcessCommandRunner runner;
        LinuxSystemProxy proxy(runner, kKde5, [] {});
        // Confirms first that both desktops take part (GNOME's settings and KDE 5, system-wide);
        // otherwise the row would not test what its name says. The outer brackets keep the commas
        // in the braces from being read as separate macro arguments.
        QCOMPARE(QCoro::waitFor(proxy.choice()), (LinuxProxyChoice { true, 5, true }));
        // True as soon as one of the two was switched off; the next two checks show which.
        QCOMPARE(QCoro::waitFor(proxy.switchOffIfPointingAtCore()), kdeIsCore || gnomeIsCore);
        QCOMPARE(kreadconfig(u"ProxyType"_s), kdeIsCore ? u"0"_s : u"1"_s);
        QCOMPARE(gsetting(u"org.gnome.system.proxy"_s, u"mode"_s),
                 gnomeIsCore ? u"none"_s : u"manual"_s);
        // cleanup() does not undo this: the setting is in the session's database, not in the
        // scratch directory, so the manual mode must be ended here.
        setGsetting(u"org.gnome.system.proxy"_s, u"mode"_s, u"none"_s);
    }
};

// Needs no display, but still creates the QCoreApplication whose event loop waitFor() and D-Bus
// rely on.
QTEST_GUILESS_MAIN(TestKdeSystemProxy)
#include "tst_kde_system_proxy.moc"
