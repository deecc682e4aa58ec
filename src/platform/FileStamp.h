#pragma once

#include <QString>

#include <optional>

namespace kestro {

// What one stat of a file says about it: enough to notice that it was
// written, replaced, or had its times or mode changed since it was last
// looked at, without reading a byte of it.
//
// The status change time is what makes this hard to fool on Unix: writing,
// renaming over, chmod and setting the times back with utime (touch -d) all
// move it to the present, and no ordinary call sets it. Windows has no such
// time, nor inode numbers here: there it is the size, the modification time
// and the mode alone.
struct FileStamp
{
    qint64 size = 0;
    qint64 modifiedNs = 0; // since an epoch of the system's choosing
    qint64 changedNs = 0; // status change time; 0 where there is none
    quint64 inode = 0; // 0 where there is none
    bool executable = false; // by its owner

    bool operator==(const FileStamp&) const = default;

    // The stamp of a regular file (a link is followed); nothing when there is
    // no such file or it cannot be examined.
    static std::optional<FileStamp> of(const QString& path);
};

} // namespace kestro
