#include "app/StartupSteps.h"

namespace kestro {

StartupSteps StartupSteps::standard()
{
    // Filled in as the connection, API and update subsystems land.
    return {};
}

} // namespace kestro
