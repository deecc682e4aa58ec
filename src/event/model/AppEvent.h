#pragma once

namespace kestro {

// Base of every event on the global bus; subscribing to AppEvent hears them all.
struct AppEvent
{
};

} // namespace kestro
