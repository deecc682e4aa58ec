#include "connection/core/AdminPermissions.h"

#include "connection/core/PrivilegePrompt.h"
#include "platform/CommandRunner.h"
#include "util/DebugLog.h"

#include <stdexcept>

namespace kestro::AdminPermissions {

QCoro::Task<bool> checkAdminPermissions(CommandRunner& runner, QString tunnelCorePath)
{
    // The path is one argument of a direct exec: a bundle under a folder with
    // spaces or quotes in its name must not be split or interpreted.
    const QStringList arguments { QStringLiteral("-lh"), tunnelCorePath };
    const CommandResult result = co_await runner.run(QStringLiteral("ls"), arguments);
    if (!result.succeeded()) {
        const QString reason = result.started
            ? QStringLiteral("exited with %1: %2")
                  .arg(result.exitCode)
                  .arg(QString::fromUtf8(result.standardError).trimmed())
            : QStringLiteral("could not be started");
        const QString message = QStringLiteral("ls -lh ") + tunnelCorePath + u' ' + reason;
        throw std::runtime_error(message.toStdString());
    }
    const QString listing = QString::fromUtf8(result.standardOutput);
    co_return listing.contains(QLatin1String("root")) && listing.contains(QLatin1String("admin"))
        && listing.contains(QLatin1String("kvt"));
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
