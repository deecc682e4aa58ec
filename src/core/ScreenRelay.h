#pragma once

#include "shared/BusyScope.h"
#include "shared/ScreenContext.h"

#include <QPointer>

#include <optional>

namespace kestro {

// The screen context of the app core. The core exists before any window and
// may outlive it, so its feedback goes to whichever window is attached at the
// time of each call; with none attached it is dropped.
//
// The core's calls (the pages') and the pushed screens' calls share the
// window's one busy count: while any of the core's calls runs, the relay
// holds one BusyScope on the window, so the indicator stays until the last
// call anywhere in the window ends.
class ScreenRelay : public ScreenContext
{
    Q_OBJECT
public:
    using ScreenContext::ScreenContext;

    // A hold taken for calls still running moves to the new window.
    void attach(ScreenContext* target);

    void showMessage(const QString& text) override;
    void showBusy() override;
    void hideBusy() override;

private:
    QPointer<ScreenContext> m_target;
    // Held on the window while any call through the relay runs.
    std::optional<BusyScope> m_hold;
};

} // namespace kestro
