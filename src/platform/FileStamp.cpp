/*
 * Builds a stamp in one of two ways, chosen at compile time: a single stat call on Unix, several
 * std::filesystem queries elsewhere. Both give nothing unless the path leads to a regular file.
 */
#include "platform/FileStamp.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#else
#include <chrono>
#include <filesystem>
#endif

namespace kestro {

#ifdef Q_OS_UNIX

namespace {

qint64 nanoseconds(const timespec& time)
{
    // Widened before multiplying, so a 32-bit time_t cannot overflow: 2 s and 5 ns give
    // 2,000,000,005.
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

} // namespace

std::optional<FileStamp> FileStamp::of(const QString& path)
{
    struct stat status
    {
    };
    // The order matters: the mode is filled in only once stat has succeeded.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
#ifdef Q_OS_DARWIN
    const timespec& modified = status.st_mtimespec;
    const timespec& changed = status.st_ctimespec;
#else
    const timespec& modified = status.st_mtim;
    const timespec& changed = status.st_ctim;
#endif
    return FileStamp { qint64(status.st_size), nanoseconds(modified), nanoseconds(changed),
                       quint64(status.st_ino), (status.st_mode & S_IXUSR) != 0 };
}

#else

std::optional<FileStamp> FileStamp::of(const QString& path)
{
    namespace fs = std::filesystem;
    const fs::path name(path.toStdU16String());
    std::error_code error;
    const fs::file_status status = fs::status(name, error);
    // The queries are separate and the file can vanish between them, so each one is checked.
    if (error || !fs::is_regular_file(status))
        return std::nullopt;
    const auto size = fs::file_size(name, error);
    if (error)
        return std::nullopt;
    const auto modified = fs::last_write_time(name, error);
    if (error)
        return std::nullopt;
    const qint64 modifiedNs
        = std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count();
    const bool executable = (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
    // The constant zeros compare equal and so never make two stamps differ.
    return FileStamp { qint64(size), modifiedNs, 0, 0, executable };
}

#endif

} // namespace kestro
