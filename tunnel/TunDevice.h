#pragma once

namespace kvt {

// The non-persistent TUN adapter: it exists while this descriptor is open,
// and only one process can hold it, which makes it the one-tunnel lock.
class TunDevice
{
public:
    enum class Outcome { Opened, Busy, Failed };

    TunDevice() = default;
    ~TunDevice();
    TunDevice(const TunDevice&) = delete;
    TunDevice& operator=(const TunDevice&) = delete;

    Outcome open(const char* name);
    int fd() const { return m_fd; }
    int error() const { return m_error; }
    void close();

private:
    int m_fd = -1;
    int m_error = 0;
};

} // namespace kvt
