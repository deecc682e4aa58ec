#pragma once

#include "event/model/AppEvent.h"

namespace kestro {

// Fired after sign-out removed the login keys; a running connection stays up.
struct UserLoggedOutEvent : AppEvent
{
};

} // namespace kestro
