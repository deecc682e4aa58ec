/*
 * Asks the system through child processes for the account and the product, joins the two and keeps
 * the result until the program ends. forThisRun looks in the cache and otherwise awaits query,
 * which picks the commands for the system and cleans their output with the text helpers. A failed
 * command counts as empty text, so even a bare "'s " is a result and gets cached.
 */
#include "platform/DeviceName.h"

#include "platform/CommandRunner.h"
#include "platform/SystemFacts.h"

#include <QStringList>

#include <optional>

namespace kestro {

namespace {

std::optional<QString>& cachedName()
{
    // No value means not asked yet; a name with empty parts counts as asked.
    static std::optional<QString> name;
    return name;
}

QCoro::Task<QString> outputOf(CommandRunner& runner, QString program, QStringList arguments)
{
    const CommandResult result = co_await runner.run(std::move(program), std::move(arguments));
    // A non-zero exit discards whatever the command printed.
    if (!result.succeeded())
        co_return QString();
    co_return QString::fromUtf8(result.standardOutput);
}

// Through PowerShell's CIM cmdlets: wmic is gone from current Windows releases.
QCoro::Task<QString> wmiProperty(CommandRunner& runner, QString wmiClass, QString property)
{
    // Without the encoding line PowerShell writes in the console's code
    // page, and a name like "Jürgen" would arrive garbled.
    QStringList arguments { QStringLiteral("-NoProfile"), QStringLiteral("-Command"),
                            QLatin1String("[Console]::OutputEncoding=[Text.Encoding]::UTF8;"
                                          "(Get-CimInstance ")
                                + wmiClass + QLatin1String(").") + property };
    // The command ends in, for example, (Get-CimInstance Win32_ComputerSystem).UserName. Both
    // names go in unquoted, so pass fixed names only.
    co_return (co_await outputOf(runner, QStringLiteral("powershell"), std::move(arguments)))
        .trimmed();
}

} // namespace

QCoro::Task<QString> DeviceName::forThisRun(const SystemFacts& facts)
{
    // A copy on purpose: QCoro moves from any non-const lvalue that is
    // co_returned, which would empty the cache.
    if (cachedName())
        co_return QString(*cachedName());
    const QString name = co_await query(facts.os(), facts.commandRunner());
    // Two first requests may both ask; they get the same answer.
    cachedName() = name;
    co_return name;
}

QCoro::Task<QString> DeviceName::query(OsKind os, CommandRunner& runner)
{
    QString account;
    QString product;
    if (os == OsKind::Windows) {
        account = withoutDomain(co_await wmiProperty(runner, QStringLiteral("Win32_ComputerSystem"),
                                                     QStringLiteral("UserName")));
        product = co_await wmiProperty(runner, QStringLiteral("Win32_OperatingSystem"),
                                       QStringLiteral("Caption"));
    } else {
        account = (co_await outputOf(runner, QStringLiteral("whoami"), QStringList())).trimmed();
        if (os == OsKind::MacOS) {
            product
                = labelledValue(co_await outputOf(runner, QStringLiteral("sw_vers"), QStringList()),
                                QStringLiteral("ProductName"));
        } else {
            QStringList arguments { QStringLiteral("-a") };
            product = labelledValue(
                co_await outputOf(runner, QStringLiteral("lsb_release"), std::move(arguments)),
                QStringLiteral("Distributor ID"));
        }
    }
    co_return account + QLatin1String("'s ") + product;
}

QString DeviceName::labelledValue(const QString& output, const QString& label)
{
    // The first matching line wins. "Distributor ID: Ubuntu" has its colon at 14, so the left part
    // equals the label and the trimmed rest is "Ubuntu".
    const QStringList lines = output.split(u'\n');
    for (const QString& line : lines) {
        const qsizetype colon = line.indexOf(u':');
        // Skips lines without a colon (-1) and lines that begin with one (0).
        if (colon > 0 && line.left(colon).trimmed() == label)
            return line.mid(colon + 1).trimmed();
    }
    return QString();
}

QString DeviceName::withoutDomain(const QString& userName)
{
    // "OFFICE\anna" has its backslash at 6, so mid(7) gives "anna". Without a backslash the index
    // is -1 and mid(0) keeps the whole name.
    return userName.mid(userName.lastIndexOf(u'\\') + 1).trimmed();
}

void DeviceName::forgetForTesting()
{
    cachedName().reset();
}

} // namespace kestro
