/*
 * Starts a program with posix_spawn, feeds it the input through a pipe, closes the pipe so that it
 * sees end of file, and waits for its exit status. The call blocks until the program ends, and its
 * output is not collected.
 */
#include "CommandRunner.h"

#include "Log.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kvt {

int CommandRunner::run(const std::vector<std::string>& argv, const std::string& input, bool quiet)
{
    if (argv.empty() || argv.front().empty() || argv.front().front() != '/')
        return -1;
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char locale[] = "LC_ALL=C";
    char* environment[] = { path, locale, nullptr };

    int inputPipe[2] = { -1, -1 };
    // Close-on-exec keeps the write end out of the child, which would otherwise hold its own stdin
    // open and never reach end of file. The dup2 copy made for stdin does not carry the flag.
    if (pipe2(inputPipe, O_CLOEXEC) != 0)
        return -1;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inputPipe[0], STDIN_FILENO);
    // File actions run in the order added, so the /dev/null opens for quiet must come after this
    // one to replace both outputs.
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    // Our blocked signals and ignored SIGPIPE are not the program's.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(inputPipe[0]);
    // posix_spawn returns the error number itself, so that value is logged and not errno.
    if (spawned != 0) {
        ::close(inputPipe[1]);
        Log::failure("cannot run " + argv.front(), spawned);
        return -1;
    }
    const char* data = input.data();
    size_t left = input.size();
    while (left > 0) {
        const ssize_t written = ::write(inputPipe[1], data, left);
        if (written < 0 && errno == EINTR)
            continue;
        // A program may exit without reading all its input; writing then stops, but the child is
        // still reaped and its status returned.
        if (written <= 0)
            break;
        data += written;
        left -= static_cast<size_t>(written);
    }
    ::close(inputPipe[1]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace kvt
