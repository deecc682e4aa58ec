#pragma once

#include <QString>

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
    // Opens a fresh screen for the route over the window; unknown paths are ignored.
    virtual void push(const QString& path) = 0;
    // Closes the topmost pushed screen, returning to what lies below.
    virtual void pop() = 0;

    // The shell of the window that holds `widget` (walking up its parents),
    // or nullptr for a widget outside any shell (tests, tools).
    static AppShell* of(const QWidget* widget);
};

} // namespace kestro
