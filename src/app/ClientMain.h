#pragma once

#include "kestro_app_export.h"

namespace kestro {

// The client's entry point, called by the platform's host program.
KESTRO_APP_EXPORT int clientMain(int argc, char** argv);

} // namespace kestro
