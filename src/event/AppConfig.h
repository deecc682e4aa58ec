#pragma once

namespace kestro {

class EventBus;

// Holder of the process-wide event bus.
class AppConfig
{
public:
    // Created on first use; lives for the process.
    static EventBus& GLOBAL_EVENT_BUS();
};

} // namespace kestro
