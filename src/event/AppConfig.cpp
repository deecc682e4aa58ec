#include "event/AppConfig.h"

#include "event/EventBus.h"

namespace kestro {

EventBus& AppConfig::GLOBAL_EVENT_BUS()
{
    static EventBus* bus = new EventBus(); // never destroyed: handlers may fire during teardown
    return *bus;
}

} // namespace kestro
