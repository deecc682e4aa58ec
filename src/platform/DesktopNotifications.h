#pragma once

#include <QString>

namespace kestro {

// The desktop's notices (a bubble beside the clock): where the client says
// what happened while its window is out of sight.
class DesktopNotifications
{
public:
    virtual ~DesktopNotifications() = default;

    // Hands a notice over and returns at once, whether or not the desktop
    // shows it: nothing may wait for a notification service. `body` is
    // plain text.
    virtual void show(const QString& summary, const QString& body) = 0;
};

} // namespace kestro
