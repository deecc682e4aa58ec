#pragma once

#include <optional>

namespace kestro {

// Whether the desktop shows tray icons. Without a tray a hidden window could
// not be brought back, so the window must not hide itself there.
class TrayAvailability
{
public:
    static bool isAvailable();
    // Tests only; nullopt asks the desktop again.
    static void overrideForTesting(std::optional<bool> available);
};

} // namespace kestro
