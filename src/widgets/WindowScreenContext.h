#pragma once

#include "shared/ScreenContext.h"

#include <QPointer>

namespace kestro {

class BusyIndicator;
class MessageBar;

// The screen context of a window: feedback goes to its own overlays.
class WindowScreenContext : public ScreenContext
{
    Q_OBJECT
public:
    WindowScreenContext(BusyIndicator* busy, MessageBar* messages, QObject* parent);

    void showMessage(const QString& text) override;
    void showBusy() override;
    void hideBusy() override;

private:
    QPointer<BusyIndicator> m_busy;
    QPointer<MessageBar> m_messages;
};

} // namespace kestro
