/*
 * Records begin and end times of named spans in one process-wide table, where each Scope claims a
 * slot while there is room, and prints them relative to a chosen origin.
 */
#include "shared/StartupSpans.h"

#include <array>
#include <ctime>

namespace kestro {

namespace {

std::array<StartupSpans::Span, StartupSpans::kCapacity> g_spans;
int g_count = 0;

} // namespace

long long StartupSpans::nowNs()
{
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The slot is claimed at opening, so nested scopes keep the order in which they began. With 32
// spans stored the index is -1 and the destructor does nothing either.
StartupSpans::Scope::Scope(const char* name)
    : m_index(g_count < kCapacity ? g_count++ : -1)
{
    if (m_index >= 0)
        g_spans[static_cast<std::size_t>(m_index)] = { name, nowNs(), 0 };
}

StartupSpans::Scope::~Scope()
{
    if (m_index >= 0)
        g_spans[static_cast<std::size_t>(m_index)].endedNs = nowNs();
}

int StartupSpans::count()
{
    return g_count;
}

StartupSpans::Span StartupSpans::at(int index)
{
    return index >= 0 && index < g_count ? g_spans[static_cast<std::size_t>(index)] : Span {};
}

void StartupSpans::print(std::FILE* out, long long originNs)
{
    for (int i = 0; i < g_count; ++i) {
        const Span& span = g_spans[static_cast<std::size_t>(i)];
        // Nanoseconds become milliseconds: a start 2,500,000 ns after the origin prints as 2.5.
        std::fprintf(out, "span %-22s %8.1f %8.1f\n", span.name, (span.beganNs - originNs) / 1e6,
                     (span.endedNs - originNs) / 1e6);
    }
}

} // namespace kestro
