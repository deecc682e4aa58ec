#include "connection/core/AdminPermissions.h"

#include "connection/core/PrivilegePrompt.h"
#include "platform/CommandRunner.h"
#include "shared/DebugLog.h"

#include <stdexcept>

namespace kestro::AdminPermissions {

const QString kStatFormat = QStringLiteral("%Su %Sg %Op");

bool isGranted(const QString& statLine)
{
    // "<owner> <group> <mode in octal>", as /usr/bin/stat prints kStatFormat.
    const QStringList fields = statLine.trimmed().split(u' ', Qt::SkipEmptyParts);
    if (fields.size() != 3)
        return false;
    bool ok = false;
    const uint mode = fields.at(2).toUInt(&ok, 8);
    if (!ok)
        return false;
    constexpr uint kTypeMask = 0170000;
    constexpr uint kRegularFile = 0100000;
    constexpr uint kSetIds = 06000;
    constexpr uint kEveryoneReadsAndRuns = 0555;
    return fields.at(0) == QLatin1String("root") && fields.at(1) == QLatin1String("admin")
        && (mode & kTypeMask) == kRegularFile && (mode & kSetIds) == kSetIds
        && (mode & kEveryoneReadsAndRuns) == kEveryoneReadsAndRuns;
}

QCoro::Task<bool> checkAdminPermissions(CommandRunner& runner, QString tunnelCorePath)
{
    // The owner and mode come as fields, not read out of a listing's text: a
    // path holding "root" or "admin" made the listing look granted. macOS's
    // own stat, by its full path: GNU stat from a package manager reads -f
    // as "file system". The path is one argument of a direct exec, never
    // split or interpreted.
    const QStringList arguments { QStringLiteral("-f"), kStatFormat, tunnelCorePath };
    const CommandResult result = co_await runner.run(QStringLiteral("/usr/bin/stat"), arguments);
    if (!result.succeeded()) {
        const QString reason = result.started
            ? QStringLiteral("exited with %1: %2")
                  .arg(result.exitCode)
                  .arg(QString::fromUtf8(result.standardError).trimmed())
            : QStringLiteral("could not be started");
        const QString message = QStringLiteral("stat ") + tunnelCorePath + u' ' + reason;
        throw std::runtime_error(message.toStdString());
    }
    co_return isGranted(QString::fromUtf8(result.standardOutput));
}

QString shellQuoted(const QString& text)
{
    // Inside single quotes a POSIX shell takes every character literally; a
    // single quote itself has to close the quote, come escaped, and reopen.
    QString quoted = text;
    quoted.replace(u'\'', QLatin1String("'\\''"));
    return u'\'' + quoted + u'\'';
}

QString appleScriptLiteral(const QString& text)
{
    QString escaped = text;
    escaped.replace(u'\\', QLatin1String("\\\\"));
    escaped.replace(u'"', QLatin1String("\\\""));
    return u'"' + escaped + u'"';
}

QString grantScript(const QString& tunnelCorePath)
{
    const QString path = shellQuoted(tunnelCorePath);
    const QString command = QStringLiteral("chown root:admin ") + path
        + QStringLiteral(" && chmod a+rx ") + path + QStringLiteral(" && chmod +s ") + path;
    return QStringLiteral("do shell script ") + appleScriptLiteral(command)
        + QStringLiteral(" with administrator privileges");
}

QCoro::Task<> grantAdminPermissions(CommandRunner& runner, QString tunnelCorePath)
{
    const QStringList arguments { QStringLiteral("-e"), grantScript(tunnelCorePath) };
    // The user may take their time typing the password: no time-out.
    const CommandResult result
        = co_await runner.runWhileUserAnswers(QStringLiteral("/usr/bin/osascript"), arguments);
    if (!result.started)
        debugLog(lcConnection(), QStringLiteral("core: osascript could not be started"));
    else if (result.exitCode != 0)
        debugLog(lcConnection(),
                 QStringLiteral("core: granting the tunnel core failed (%1): %2")
                     .arg(result.exitCode)
                     .arg(QString::fromUtf8(result.standardError).trimmed()));
}

QCoro::Task<> confirmAdminPermissions(CommandRunner& runner, QString tunnelCorePath,
                                      std::shared_ptr<PrivilegePrompt> prompt,
                                      std::function<void(int)> quit)
{
    for (;;) {
        bool granted = false;
        try {
            granted = co_await checkAdminPermissions(runner, tunnelCorePath);
        } catch (const std::exception& error) {
            debugLog(lcConnection(), QStringLiteral("core: ") + QString::fromUtf8(error.what()));
            co_return;
        }
        if (granted)
            co_return;
        if (!prompt) {
            debugLog(lcConnection(),
                     QStringLiteral("core: tunnel core not granted and no one to ask"));
            co_return;
        }
        if (!co_await prompt->askRetry()) {
            quit(0);
            co_return;
        }
        co_await grantAdminPermissions(runner, tunnelCorePath);
    }
}

} // namespace kestro::AdminPermissions
