#pragma once

namespace kestro {

// Tells KDE's running programs to read their KIO settings (the proxy among
// them) again: the session-bus signal KDE's own settings module sends after
// it wrote them. Answers whether the signal went out.
bool sendKioReparseSignal();

} // namespace kestro
