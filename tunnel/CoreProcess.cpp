/*
 * Runs the proxy core as a child process under an unprivileged user, feeds it its configuration
 * through a pipe and collects its exit status. The static helpers find the program, the user's ids
 * and the asset folder; start() opens the program and forks, and the child drops root in
 * becomeCore() before executing it. start() sets m_pid, and ended() and stop() clear it once the
 * child is reaped. It holds one process, so a running core has to be stopped before start() is
 * called again.
 */
#include "CoreProcess.h"

#include "Log.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kvt {

namespace {

// readlink() adds no terminator, so the string is built from the returned length. An executable at
// /opt/kvt/kvt gives /opt/kvt, without the trailing slash; a failed read gives an empty string.
std::string ownFolder()
{
    char path[4096] {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    std::string exe(path, static_cast<size_t>(length));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

// Where the child keeps the core's program until it runs it: above the
// three standard descriptors, below everything it closes.
constexpr int kProgramFd = 3;

bool isExecutableFile(const std::string& path)
{
    return !path.empty() && access(path.c_str(), X_OK) == 0;
}

// After fork, before exec: only async-signal-safe calls. Any failure ends
// the child with 127, which the parent reads as "core ended".
// The program comes as a descriptor kvt opened as root: the core's user
// need not be able to reach the file's folder (a checkout in root's home,
// say), only to execute the file itself.
[[noreturn]] void becomeCore(int program, const CoreProcess::Identity& identity, int input,
                             char* const* argv, char* const* environment)
{
    // The signal mask and an ignored SIGPIPE outlive exec, so both are reset; with SIGTERM still
    // blocked, stop() would have to wait for its SIGKILL.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    // dup2() clears close-on-exec on the copy. That is wanted for stdin and stdout, but the
    // program's descriptor needs the flag back or the core would inherit it.
    if (dup2(input, STDIN_FILENO) < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0
        || dup2(program, kProgramFd) < 0 || fcntl(kProgramFd, F_SETFD, FD_CLOEXEC) != 0)
        _exit(127);
    syscall(SYS_close_range, kProgramFd + 1U, ~0U, 0U);
    // Groups change before the user id, because after setresuid() the process no longer has the
    // right to change them. Setting real, effective and saved ids leaves no old id to return to.
    if (setgroups(0, nullptr) != 0 || setresgid(identity.gid, identity.gid, identity.gid) != 0
        || setresuid(identity.uid, identity.uid, identity.uid) != 0)
        _exit(127);
    // Follows the id change because the kernel clears the parent-death signal when credentials
    // change.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        _exit(127);
    if (chdir("/") != 0)
        _exit(127);
    fexecve(kProgramFd, argv, environment);
    _exit(127);
}

} // namespace

CoreProcess::~CoreProcess()
{
    stop();
}

std::string CoreProcess::locate()
{
    const std::string beside = ownFolder() + "/v2ray";
    if (isExecutableFile(beside))
        return beside;
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "";
    // Each round cuts one entry off the front: with /usr/bin::bin only /usr/bin is tried, as the
    // empty entry and bin are not absolute.
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        // A relative PATH entry would name a file in the caller's folder.
        if (folder.empty() || folder.front() != '/')
            continue;
        const std::string candidate = std::string(folder) + "/v2ray";
        if (isExecutableFile(candidate))
            return candidate;
    }
    return {};
}

std::optional<CoreProcess::Identity> CoreProcess::identity(const char* user)
{
    const passwd* entry = getpwnam(user);
    if (entry == nullptr)
        return std::nullopt;
    Identity identity { entry->pw_uid, entry->pw_gid };
    if (const group* own = getgrnam(user))
        identity.gid = own->gr_gid;
    if (!acceptable(identity))
        return std::nullopt;
    return identity;
}

bool CoreProcess::acceptable(const Identity& identity)
{
    constexpr uid_t kNoId = static_cast<uid_t>(-1);
    if (identity.uid == 0 || identity.gid == 0 || identity.uid == kNoId
        || identity.gid == static_cast<gid_t>(-1))
        return false;
    // Both the looked-up id and the fixed number are refused: where nobody has id 99, 99 and 65534
    // are each turned down.
    uid_t nobody = 65534;
    if (const passwd* entry = getpwnam("nobody"))
        nobody = entry->pw_uid;
    gid_t nogroup = 65534;
    if (const group* entry = getgrnam("nogroup"))
        nogroup = entry->gr_gid;
    return identity.uid != nobody && identity.uid != 65534 && identity.gid != nogroup
        && identity.gid != 65534;
}

int CoreProcess::openProgram(const std::string& path, std::string& problem)
{
    // O_NONBLOCK: a FIFO put in its place would hold kvt in open() for good.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        problem = "cannot open the core " + path + ": " + std::strerror(errno);
        return -1;
    }
    struct stat info
    {
    };
    // The checks use the open descriptor, not the path, so they hold for the very file the child
    // executes even if the path is replaced meanwhile. Mode 0755 passes; 0775 is refused for its
    // group write bit.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        problem = "the core " + path + " is not a regular file";
    else if (info.st_uid != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        problem = "the core " + path + " may be changed by someone other than root";
    else if ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0)
        problem = "the core " + path + " is not executable";
    else
        return fd;
    close(fd);
    return -1;
}

std::string CoreProcess::assetFolder(const std::string& dataFolder)
{
    const std::string own = ownFolder();
    if (!own.empty() && access((own + "/geoip.dat").c_str(), R_OK) == 0)
        return own;
    return dataFolder;
}

bool CoreProcess::start(const std::string& program, const Identity& identity,
                        const std::string& assets, const std::string& configuration)
{
    // Everything the child needs is made before the fork.
    std::string name = "v2ray";
    std::string option = "-config";
    std::string source = "stdin:";
    char* argv[] = { name.data(), option.data(), source.data(), nullptr };
    std::string path = "PATH=/usr/bin:/bin";
    std::string assetVariable = "V2RAY_LOCATION_ASSET=" + assets;
    char* environment[] = { path.data(), assetVariable.data(), nullptr };

    std::string problem;
    const int programFd = openProgram(program, problem);
    if (programFd < 0) {
        Log::line(problem);
        return false;
    }
    int input[2];
    if (pipe2(input, O_CLOEXEC) != 0) {
        Log::failure("cannot make the core's input", errno);
        close(programFd);
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        Log::failure("cannot start the core", errno);
        close(input[0]);
        close(input[1]);
        close(programFd);
        return false;
    }
    if (pid == 0)
        becomeCore(programFd, identity, input[0], argv, environment);
    // Set before the configuration is written, so that after a failed write ended() or stop() can
    // still reap the child.
    m_pid = pid;
    close(programFd);
    // With no reader left in the parent, a core that dies early cannot leave the write below
    // waiting on a full pipe.
    close(input[0]);
    const char* data = configuration.data();
    size_t left = configuration.size();
    while (left > 0) {
        const ssize_t written = write(input[1], data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            close(input[1]);
            Log::line("the core ended before it read its configuration");
            return false;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    close(input[1]);
    return true;
}

// Without a child the answer is 0, also on calls after the status was handed out. An exit with 127
// gives 127, death by SIGKILL gives 128 + 9 = 137, and a failed waitpid() gives -1.
std::optional<int> CoreProcess::ended()
{
    if (m_pid <= 0)
        return 0;
    int status = 0;
    const pid_t done = waitpid(m_pid, &status, WNOHANG);
    if (done == 0)
        return std::nullopt;
    m_pid = -1;
    if (done < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void CoreProcess::stop()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < deadline) {
        // Tests whether a status is present, not its value, so an exit with 0 ends the wait too.
        if (ended())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(m_pid, SIGKILL);
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
    m_pid = -1;
}

} // namespace kvt
