/*
 * Decides whether a command line, a calling user and a data folder are acceptable. The three
 * checks share no state; folderProblem takes the uid of the invoking user, which is what
 * invokingUser works out. Each reports a refusal through its return value and leaves acting on it
 * to the caller.
 */
#include "Arguments.h"

#include <climits>
#include <cstring>
#include <string_view>

#include <sys/stat.h>

namespace kvt {

std::optional<Arguments::Command> Arguments::parse(int argc, const char* const* argv)
{
    const auto is = [&](int index, const char* word) {
        return argv[index] != nullptr && std::strcmp(argv[index], word) == 0;
    };
    if (argc == 2 && is(1, "release"))
        return Command { Command::Kind::Release, {} };
    if (argc != 6)
        return std::nullopt;
    if (!is(1, "-D") || !is(3, "run") || !is(4, "-c") || !is(5, "stdin") || argv[2] == nullptr)
        return std::nullopt;
    return Command { Command::Kind::Run, std::string(argv[2]) };
}

std::optional<uid_t> Arguments::invokingUser(uid_t realUid, const char* pkexecUid)
{
    if (realUid != 0 || pkexecUid == nullptr)
        return realUid;
    const std::string_view text(pkexecUid);
    // Ten digits are enough for 4294967295, and even 9999999999 fits the 64-bit value, so the sum
    // below cannot overflow before the range check.
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    unsigned long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    // (uid_t)-1 means "no user" to the set*id calls.
    if (value >= 0xffffffffULL)
        return std::nullopt;
    return static_cast<uid_t>(value);
}

std::string Arguments::folderProblem(const std::string& folder, uid_t invokingUid)
{
    if (folder.empty() || folder.front() != '/')
        return "the data folder must be an absolute path";
    // A NUL inside the string would end c_str() early, and lstat would then look at a shorter path
    // than the one checked here.
    if (folder.size() >= PATH_MAX || folder.find('\0') != std::string::npos)
        return "the data folder's path is too long";
    size_t start = 0;
    // Compares whole components, so "/a..b" passes. For "/a/.." start takes the values 0, 1 and 3,
    // and the last component is compared as "..".
    while (start <= folder.size()) {
        size_t end = folder.find('/', start);
        if (end == std::string::npos)
            end = folder.size();
        if (folder.compare(start, end - start, "..") == 0)
            return "the data folder's path must not hold \"..\"";
        start = end + 1;
    }
    struct stat info
    {
    };
    // stat would follow a final link, and the S_ISLNK test below could then never match.
    if (lstat(folder.c_str(), &info) != 0)
        return "the data folder does not exist";
    if (S_ISLNK(info.st_mode))
        return "the data folder must not be a symbolic link";
    if (!S_ISDIR(info.st_mode))
        return "the data folder is not a directory";
    if (info.st_uid != 0 && info.st_uid != invokingUid)
        return "the data folder belongs to another user";
    return {};
}

} // namespace kvt
