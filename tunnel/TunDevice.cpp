/*
 * Opens and names a TUN interface through one owned descriptor, saving errno for the caller
 * whenever opening fails.
 */
#include "TunDevice.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kvt {

TunDevice::~TunDevice()
{
    close();
}

TunDevice::Outcome TunDevice::open(const char* name)
{
    m_fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0) {
        m_error = errno;
        return Outcome::Failed;
    }
    ifreq request {};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    // The zeroed request keeps the name terminated: at most IFNAMSIZ - 1 bytes are copied.
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    if (ioctl(m_fd, TUNSETIFF, &request) < 0) {
        // Saved first, since close() may overwrite errno.
        m_error = errno;
        close();
        return m_error == EBUSY ? Outcome::Busy : Outcome::Failed;
    }
    return Outcome::Opened;
}

void TunDevice::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace kvt
