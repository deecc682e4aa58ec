#include "core/ScreenRelay.h"

namespace kestro {

void ScreenRelay::showMessage(const QString& text)
{
    if (m_target)
        m_target->showMessage(text);
}

void ScreenRelay::showBusy()
{
    if (m_target)
        m_target->showBusy();
}

void ScreenRelay::hideBusy()
{
    if (m_target)
        m_target->hideBusy();
}

} // namespace kestro
