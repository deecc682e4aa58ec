#pragma once

#include "sidebar/SidebarConfig.h"

namespace kestro {

// The main window's navigation panel: its sizes, colours and timing.
SidebarConfig shellSidebarConfig();

} // namespace kestro
