#pragma once

#include "shared/ScreenContext.h"

#include <QPointer>

namespace kestro {

// The screen context of the app core. The core exists before any window and
// may outlive it, so its feedback goes to whichever window is attached at the
// time of each call; with none attached it is dropped.
class ScreenRelay : public ScreenContext
{
    Q_OBJECT
public:
    using ScreenContext::ScreenContext;

    void attach(ScreenContext* target) { m_target = target; }

    void showMessage(const QString& text) override;
    void showBusy() override;
    void hideBusy() override;

private:
    QPointer<ScreenContext> m_target;
};

} // namespace kestro
