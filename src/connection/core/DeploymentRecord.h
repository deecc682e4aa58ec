#pragma once

#include "platform/FileStamp.h"

#include <QByteArray>
#include <QMap>
#include <QString>

namespace kestro {

// What the last deployment left in the deployment folder: for each core
// file, the digest of the shipped file it was made from and the file's stamp
// right after. A file whose stamp still matches was not touched since, so a
// start needs one stat instead of reading it against the shipped one.
//
// The record lies in a folder anything of the user's may write, so it is
// outside input. A record that is damaged in any way (cut short, a field of
// the wrong kind, a number out of range, a name that is not a plain file
// name, a name twice) counts as no record at all: every file is then
// compared by content. Its names are only ever looked up, never made into
// paths, so no record can lead a write elsewhere.
//
// What a stamp cannot see: a file rewritten with the same size within the
// filesystem's timestamp tick of its recording (a few milliseconds on a
// kernel with coarse timestamps) keeps its stamp, and so does one whose
// times were set back on a system without a status change time (Windows).
class DeploymentRecord
{
public:
    struct Entry
    {
        QByteArray shippedDigest; // lower-case hex SHA-256
        FileStamp stamp;
        bool operator==(const Entry&) const = default;
    };

    static inline const QString kFileName = QStringLiteral("core-files.record");

    // The record in folder; empty when there is none or it is damaged.
    static DeploymentRecord read(const QString& folder);
    // Replaces the record in folder as a whole (QSaveFile), or leaves the
    // old one when it cannot; false then.
    bool write(const QString& folder) const;

    // What write() puts in the file and read() takes from it.
    QByteArray text() const;
    static DeploymentRecord parse(const QByteArray& text);

    // Whether fileName, stamped as now, is still the copy of the shipped file
    // with that digest that was recorded.
    bool vouchesFor(const QString& fileName, const QByteArray& shippedDigest,
                    const FileStamp& now) const;

    void set(const QString& fileName, const Entry& entry) { m_entries.insert(fileName, entry); }
    const QMap<QString, Entry>& entries() const { return m_entries; }
    bool operator==(const DeploymentRecord&) const = default;

    // What a record may call a file: one plain name, nothing that reaches
    // another folder.
    static bool isPlainFileName(const QString& name);

private:
    QMap<QString, Entry> m_entries;
};

} // namespace kestro
