#pragma once

#include <QCoroTask>

namespace kestro {

// Asks the user what to do after the tunnel core could not be given the
// privileges it needs on macOS. A seam so the grant flow can be driven
// without a window.
class PrivilegePrompt
{
public:
    virtual ~PrivilegePrompt() = default;

    // True: try the grant again. False: the user chose to quit the client.
    virtual QCoro::Task<bool> askRetry() = 0;
};

} // namespace kestro
