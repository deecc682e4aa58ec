#pragma once

#include <cstdint>

namespace kvt {

// What an epoll registration of the relay thread points at.
class EventTarget
{
public:
    virtual ~EventTarget() = default;
    virtual void onEvents(uint32_t events) = 0;
};

} // namespace kvt
