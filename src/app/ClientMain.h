#pragma once

namespace kestro {

// The client's entry point, called by the platform's host program.
int clientMain(int argc, char** argv);

} // namespace kestro
