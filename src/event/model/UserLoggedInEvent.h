#pragma once

#include "event/model/AppEvent.h"

namespace kestro {

// Fired after the login keys are written by sign-in or sign-up.
struct UserLoggedInEvent : AppEvent
{
};

} // namespace kestro
