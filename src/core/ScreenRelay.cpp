/*
 * Forwards messages to the attached window and keeps at most one busy hold.
 */
#include "core/ScreenRelay.h"

namespace kestro {

void ScreenRelay::attach(ScreenContext* target)
{
    const bool holding = m_hold.has_value();
    m_hold.reset();
    m_target = target;
    if (holding)
        m_hold.emplace(m_target.data());
}

void ScreenRelay::showMessage(const QString& text)
{
    if (m_target)
        m_target->showMessage(text);
}

void ScreenRelay::showBusy()
{
    // Taken even without a window, so attach() knows a hold is due.
    m_hold.emplace(m_target.data());
}

void ScreenRelay::hideBusy()
{
    m_hold.reset();
}

} // namespace kestro
