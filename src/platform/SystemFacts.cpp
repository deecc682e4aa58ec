/*
 * Hands out the process-wide SystemFacts: the override while one is set, otherwise a host instance
 * built on first use.
 */
#include "platform/SystemFacts.h"

#include "platform/HostSystemFacts.h"

namespace kestro {

namespace {
const SystemFacts* g_override = nullptr;
}

const SystemFacts& SystemFacts::current()
{
    static const HostSystemFacts host;
    return g_override ? *g_override : host;
}

void SystemFacts::overrideForTesting(const SystemFacts* facts)
{
    g_override = facts;
}

} // namespace kestro
