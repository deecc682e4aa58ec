/*
 * Pairs one holdBusy() with one releaseBusy(); a null pointer means nothing is owed.
 */
#include "shared/BusyScope.h"

#include "shared/ScreenContext.h"

namespace kestro {

BusyScope::BusyScope(ScreenContext* context)
    : m_context(context)
{
    if (m_context)
        m_context->holdBusy();
}

BusyScope::~BusyScope()
{
    release();
}

BusyScope::BusyScope(BusyScope&& other) noexcept
    : m_context(std::move(other.m_context))
{
    // Leaves the source nothing to release, so one hold ends once.
    other.m_context.clear();
}

void BusyScope::release()
{
    if (m_context)
        m_context->releaseBusy();
    m_context.clear();
}

} // namespace kestro
