/*
 * Keeps a text record of the shipped digest and file stamp of each deployed file, so that a later
 * start can skip comparing contents. read() passes the file's bytes to parse(), which returns
 * either every entry or an empty record; vouchesFor() then answers for one file at a time, and
 * write() saves what text() produces. Doubtful input leads to an empty record, which costs a
 * comparison but never vouches for a file. text() and parseLine() must keep the same field order
 * and separators.
 */
#include "connection/core/DeploymentRecord.h"

#include "connection/core/ShippedDigests.h"
#include "shared/DebugLog.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <optional>

namespace kestro {

namespace {

// The line end is part of the header, so a first line that merely begins the same way, such as one
// ending in "10", does not match.
const QByteArray kHeader("kestro core files 1\n");

// A line per core file: well under a kilobyte for all of them. A larger
// file is not ours.
constexpr qint64 kLargestRecord = 64 * 1024;

// Digits only, with a minus sign where allowed: toLongLong would also take
// "+5", " 5" or "0x5", which this writer never makes.
bool isDecimal(QByteArrayView text, bool mayBeNegative)
{
    if (mayBeNegative && text.startsWith('-'))
        text = text.sliced(1);
    // A lone "-" is empty by now and is refused. Twenty digits is the length of the largest
    // quint64, 18446744073709551615; whether the value really fits is left to the callers'
    // conversion.
    if (text.isEmpty() || text.size() > 20)
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

std::optional<qint64> signedField(const QByteArray& text, bool mayBeNegative)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // Both checks are needed: 9223372036854775808 is all digits but overflows qint64, so only ok
    // refuses it, while "+5" converts and only isDecimal() refuses it.
    if (!isDecimal(text, mayBeNegative) || !ok)
        return std::nullopt;
    return value;
}

std::optional<quint64> unsignedField(const QByteArray& text)
{
    bool ok = false;
    const quint64 value = text.toULongLong(&ok);
    if (!isDecimal(text, false) || !ok)
        return std::nullopt;
    return value;
}

// "<name> <digest> <size> <modified ns> <changed ns> <inode> <0|1>"
std::optional<std::pair<QString, DeploymentRecord::Entry>> parseLine(const QByteArray& line)
{
    const QList<QByteArray> fields = line.split(' ');
    // split() keeps empty parts, so a doubled space yields an eighth field and the line is
    // refused.
    if (fields.size() != 7)
        return std::nullopt;
    const QString name = QString::fromUtf8(fields[0]);
    // Bytes that are not UTF-8 would not read back as the same name.
    if (name.toUtf8() != fields[0] || !DeploymentRecord::isPlainFileName(name)
        || !ShippedDigests::isDigest(fields[1]))
        return std::nullopt;
    // A size cannot be negative, but the two times may be.
    const auto size = signedField(fields[2], false);
    const auto modified = signedField(fields[3], true);
    const auto changed = signedField(fields[4], true);
    const auto inode = unsignedField(fields[5]);
    if (!size || !modified || !changed || !inode || (fields[6] != "0" && fields[6] != "1"))
        return std::nullopt;
    return std::pair { name,
                       DeploymentRecord::Entry {
                           fields[1],
                           FileStamp { *size, *modified, *changed, *inode, fields[6] == "1" } } };
}

} // namespace

// Keeps a name usable both as one field of a line and as a file directly inside the folder: a
// space or line break would split the record, and a separator, colon or ".." could point
// elsewhere. The length limit counts UTF-16 units, not bytes.
bool DeploymentRecord::isPlainFileName(const QString& name)
{
    if (name.isEmpty() || name.size() > 255 || name == u'.' || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c == u':' || c == u' '
            || c.category() == QChar::Other_Control || c == QChar::ReplacementCharacter)
            return false;
    }
    return true;
}

DeploymentRecord DeploymentRecord::read(const QString& folder)
{
    QFile file(QDir(folder).filePath(kFileName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The one extra byte tells a file of exactly the limit, which is still parsed, from a larger
    // one.
    const QByteArray text = file.read(kLargestRecord + 1);
    DeploymentRecord record = text.size() > kLargestRecord ? DeploymentRecord() : parse(text);
    // A header with no lines after it is what text() gives for an empty record, so it is not
    // reported as damage; an empty file is.
    if (record.m_entries.isEmpty() && text != kHeader)
        debugLog(lcConnection(),
                 QStringLiteral("core: ignoring a damaged record of the deployed "
                                "files, every copy is compared"));
    return record;
}

bool DeploymentRecord::write(const QString& folder) const
{
    QSaveFile file(QDir(folder).filePath(kFileName));
    const QByteArray bytes = text();
    // QSaveFile replaces the target only in commit(), so a failure before that leaves the previous
    // record as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        debugLog(lcConnection(),
                 QStringLiteral("core: cannot record the deployed files (%1); the next start "
                                "compares them again")
                     .arg(file.errorString()));
        return false;
    }
    return true;
}

QByteArray DeploymentRecord::text() const
{
    QByteArray text = kHeader;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        const FileStamp& stamp = it->stamp;
        text += it.key().toUtf8() + ' ' + it->shippedDigest + ' ' + QByteArray::number(stamp.size)
            + ' ' + QByteArray::number(stamp.modifiedNs) + ' ' + QByteArray::number(stamp.changedNs)
            + ' ' + QByteArray::number(stamp.inode) + ' ' + (stamp.executable ? '1' : '0') + '\n';
    }
    return text;
}

DeploymentRecord DeploymentRecord::parse(const QByteArray& text)
{
    if (!text.startsWith(kHeader))
        return {};
    const QByteArray body = text.sliced(kHeader.size());
    // Written whole by one writer: a last line without its end was cut short.
    if (body.isEmpty() || !body.endsWith('\n'))
        return {};
    DeploymentRecord record;
    // Without dropping the final line end, split() would add an empty last line, and parseLine()
    // would refuse it and with it the whole record.
    const QList<QByteArray> lines = body.chopped(1).split('\n');
    for (const QByteArray& line : lines) {
        const auto entry = parseLine(line);
        // One bad line or repeated name discards the entries already read too, so a partly damaged
        // record vouches for nothing.
        if (!entry || record.m_entries.contains(entry->first))
            return {};
        record.m_entries.insert(entry->first, entry->second);
    }
    return record;
}

bool DeploymentRecord::vouchesFor(const QString& fileName, const QByteArray& shippedDigest,
                                  const FileStamp& now) const
{
    const auto entry = m_entries.constFind(fileName);
    // An empty digest means there is nothing to match against, so the file is never vouched for
    // and deployRecordedFile() goes on to compare contents. Otherwise digest and stamp must both
    // match: the first notices a new shipped file, the second a deployed copy touched since.
    return !shippedDigest.isEmpty() && entry != m_entries.cend()
        && entry->shippedDigest == shippedDigest && entry->stamp == now;
}

} // namespace kestro
