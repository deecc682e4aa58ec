/*
 * Passes a screen's messages and busy state on to the window's overlays. Both are held by
 * QPointer, so a call does nothing when the overlay is null or already destroyed.
 */
#include "widgets/WindowScreenContext.h"

#include "widgets/BusyIndicator.h"
#include "widgets/MessageBar.h"

namespace kestro {

WindowScreenContext::WindowScreenContext(BusyIndicator* busy, MessageBar* messages, QObject* parent)
    : ScreenContext(parent)
    , m_busy(busy)
    , m_messages(messages)
{
}

void WindowScreenContext::showMessage(const QString& text)
{
    if (m_messages)
        m_messages->showMessage(text);
}

void WindowScreenContext::showBusy()
{
    if (m_busy)
        m_busy->showBusy();
}

void WindowScreenContext::hideBusy()
{
    if (m_busy)
        m_busy->hideBusy();
}

} // namespace kestro
