#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace kestro {

class ScreenContext;

// What a screen needs of the main window it lives in: where its service
// calls report, and the named routes that open screens over the window.
class AppShell
{
public:
    virtual ~AppShell() = default;

    virtual ScreenContext& screenContext() = 0;
    // Opens a fresh screen for the route over the window; unknown paths are
    // ignored. `onClosed` runs once the screen has been closed through
    // closeScreen(), so the opener can react to what happened there; it does
    // not run when the whole window goes away.
    virtual void push(const QString& path, std::function<void()> onClosed = {}) = 0;
    // Closes `screen` and every screen opened over it, returning to what lies
    // below. A screen that is not open (any more) is ignored, so a screen may
    // ask for its own close more than once.
    virtual void closeScreen(QWidget* screen) = 0;

    // The shell of the window that holds `widget` (walking up its parents),
    // or nullptr for a widget outside any shell (tests, tools).
    static AppShell* of(const QWidget* widget);
};

} // namespace kestro
