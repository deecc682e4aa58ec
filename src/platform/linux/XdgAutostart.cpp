/*
 * Turns start at login on and off by writing or deleting one .desktop file named after the app id.
 * isEnabled() and setEnabled() go to the disk on each call and cache nothing, so the file is the
 * only state. The text written comes from entryText(), which passes the program path through
 * execArgument() to quote it.
 */
#include "platform/linux/XdgAutostart.h"

#include "shared/DebugLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace kestro {

namespace {

// An Exec argument holding any of these must be quoted, and inside the
// quotes these four take a backslash.
const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
const QString kEscapedInQuotes = QStringLiteral("\"`$\\");

// Two layers of escaping, innermost first: /opt/a$b becomes "/opt/a\$b" with its quotes, and then
// "/opt/a\\$b" once backslashes are doubled. Swapping the steps would leave the backslashes added
// for the quotes undoubled.
QString execArgument(const QString& program)
{
    QString argument = program;
    if (std::any_of(program.begin(), program.end(),
                    [](QChar c) { return kReserved.contains(c); })) {
        argument.clear();
        for (const QChar c : program) {
            if (kEscapedInQuotes.contains(c))
                argument += u'\\';
            argument += c;
        }
        argument = u'"' + argument + u'"';
    }
    // The desktop file reads backslashes and per cent signs before the
    // Exec key's own rules see them.
    argument.replace(u'\\', QStringLiteral("\\\\"));
    // A single per cent sign would start a field code such as %f. It is not among the reserved
    // characters, so a path with only this one is doubled but not quoted.
    argument.replace(u'%', QStringLiteral("%%"));
    return argument;
}

} // namespace

XdgAutostart::XdgAutostart(QString appId, QString program, QString configHome)
    : m_appId(std::move(appId))
    , m_program(std::move(program))
    , m_configHome(std::move(configHome))
{
}

std::optional<XdgAutostart> XdgAutostart::forThisClient(OsKind os, const QString& appId)
{
    if (os != OsKind::Linux)
        return std::nullopt;
    // Needs the QCoreApplication to exist already, as the path is asked of it.
    return XdgAutostart(appId, QCoreApplication::applicationFilePath(), userConfigHome());
}

QString XdgAutostart::userConfigHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString XdgAutostart::filePath() const
{
    return m_configHome + QStringLiteral("/autostart/") + m_appId + QStringLiteral(".desktop");
}

bool XdgAutostart::isEnabled() const
{
    // A file that is absent or cannot be opened reads as off.
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A desktop's start-up tool may keep the entry and hide it instead.
    const QList<QByteArray> lines = file.readAll().split('\n');
    // The whole trimmed line must match, so a commented "#Hidden=true" does not hide the entry,
    // while a trailing carriage return does no harm.
    return std::none_of(lines.begin(), lines.end(),
                        [](const QByteArray& line) { return line.trimmed() == "Hidden=true"; });
}

bool XdgAutostart::setEnabled(bool on) const
{
    if (!on) {
        // An entry that is already gone counts as removed, so switching off twice succeeds.
        const bool removed = !QFile::exists(filePath()) || QFile::remove(filePath());
        if (!removed)
            debugLog(lcPlatform(), QStringLiteral("autostart: cannot remove ") + filePath());
        return removed;
    }
    QSaveFile file(filePath());
    // The order matters: the folder must exist before the file is opened, and commit() is reached
    // only after a good write. QSaveFile replaces the old entry only on commit, so a failure
    // before it leaves that entry as it was. A success also drops any Hidden=true line, which
    // turns a hidden entry on again.
    const bool written = QDir().mkpath(m_configHome + QStringLiteral("/autostart"))
        && file.open(QIODevice::WriteOnly) && file.write(entryText(m_program)) >= 0
        && file.commit();
    if (!written)
        debugLog(lcPlatform(), QStringLiteral("autostart: cannot write ") + filePath());
    return written;
}

QByteArray XdgAutostart::entryText(const QString& program)
{
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Kestro VPN\n"
                                        "Exec=%1\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(execArgument(program));
    return text.toUtf8();
}

} // namespace kestro
