#pragma once

#include "event/model/AppEvent.h"

namespace kestro {

// Fired by the tray's exit item: the connection owner stops the core, switches the proxy off and
// quits.
struct ExitAppEvent : AppEvent
{
};

} // namespace kestro
