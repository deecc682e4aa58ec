#pragma once

#include <QPointer>

namespace kestro {

class ScreenContext;

// Shows a screen's busy indicator for as long as it lives. A screen makes one
// before a service call and keeps it in the coroutine that awaits the call, so
// every way out (an answer, a failure, an exception, the screen closing)
// hides the indicator; nothing else hides it. Overlapping scopes keep it up
// until the last one ends.
class BusyScope
{
public:
    explicit BusyScope(ScreenContext* context);
    ~BusyScope();

    BusyScope(BusyScope&& other) noexcept;
    BusyScope& operator=(BusyScope&&) = delete;
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

    // Ends the scope early; the destructor then does nothing.
    void release();

private:
    QPointer<ScreenContext> m_context;
};

} // namespace kestro
