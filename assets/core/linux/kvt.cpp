// Tunnel core stand-in of the Linux development build. No real tunnel core is
// packaged for it, but the client's tunnel path still has to be exercised up
// to the point where a core needs its privilege: this program takes the
// tunnel core's arguments and input, creates a TUN adapter (which only works
// with CAP_NET_ADMIN, so it proves the capability the client granted) and
// then ends with EX_UNAVAILABLE. It never stays running: a tunnel core alive
// after a moment counts as connected, and nothing would carry the traffic.
//
// A script cannot stand in here: file capabilities apply to binaries only.

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// sysexits.h values, spelled out so the client and its tests can name them.
constexpr int kUsage = 64; // EX_USAGE
constexpr int kUnavailable = 69; // EX_UNAVAILABLE: the adapter worked, no core here
constexpr int kOsError = 71; // EX_OSERR
constexpr int kNoPermission = 77; // EX_NOPERM: no CAP_NET_ADMIN

bool isTunnelCoreCall(int argc, char** argv)
{
    // -D <data folder> run -c stdin, as the client starts a tunnel core.
    return argc == 6 && std::strcmp(argv[1], "-D") == 0 && argv[2][0] != '\0'
        && std::strcmp(argv[3], "run") == 0 && std::strcmp(argv[4], "-c") == 0
        && std::strcmp(argv[5], "stdin") == 0;
}

// The configuration is read to its end, as a real core would, so the client
// never writes into a closed pipe; its content means nothing here.
void drainInput()
{
    char buffer[4096];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) { }
}

} // namespace

int main(int argc, char** argv)
{
    if (!isTunnelCoreCall(argc, argv)) {
        std::fputs("usage: kvt -D <data folder> run -c stdin\n", stderr);
        return kUsage;
    }
    drainInput();

    const int tun = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (tun < 0) {
        const int error = errno;
        std::fprintf(stderr, "kvt: cannot open /dev/net/tun: %s\n", std::strerror(error));
        return error == EPERM || error == EACCES ? kNoPermission : kOsError;
    }
    ifreq request {};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, "kvt%d", IFNAMSIZ - 1);
    if (ioctl(tun, TUNSETIFF, &request) < 0) {
        const int error = errno;
        if (error == EPERM)
            std::fputs("kvt: cannot create the tunnel adapter: operation not permitted; this "
                       "program needs the CAP_NET_ADMIN capability\n",
                       stderr);
        else
            std::fprintf(stderr, "kvt: cannot create the tunnel adapter: %s\n",
                         std::strerror(error));
        close(tun);
        return error == EPERM ? kNoPermission : kOsError;
    }
    request.ifr_name[IFNAMSIZ - 1] = '\0';
    std::fprintf(stderr, "kvt: created the tunnel adapter %s\n", request.ifr_name);
    std::fputs("kvt: no real tunnel core is packaged in this development build; use proxy "
               "mode (kvp) or a release build for tunnel mode\n",
               stderr);
    // The adapter is not persistent: it goes with this descriptor.
    close(tun);
    return kUnavailable;
}
