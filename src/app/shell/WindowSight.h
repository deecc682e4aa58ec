#pragma once

class QWidget;

namespace kestro {

// What the window system says of a window at one moment, as far as telling
// whether the user sees it: Qt's own flags differ per window system (Wayland
// never reports a minimised window, and no system reports one buried under
// others), so each fact is kept apart and judged together.
struct WindowSight
{
    bool visible = false; // shown, not hidden to the tray
    bool minimized = false; // as far as the window system tells
    bool exposed = false; // the window system maps it on a screen
    bool focused = false; // it, or a dialog of its own, has the keyboard
};

// In front: shown, not minimised, on a screen and holding the focus. The
// focus is the one fact every system keeps true: a window minimised on
// Wayland (still "exposed" there) or buried under another program's window
// has lost it.
bool isInFront(const WindowSight& sight);

// What the window system says of `window` (a top-level widget) now.
WindowSight sightOf(const QWidget& window);

} // namespace kestro
