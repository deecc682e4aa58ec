#pragma once

#include <cstdio>

namespace kestro {

// A record of where start-up spends its time, kept for the start-up
// benchmark: a handful of named spans in a fixed table, so recording costs
// nothing worth measuring and never allocates. Times are the wall clock
// (CLOCK_REALTIME) in nanoseconds, comparable with a launcher's `date +%s%N`.
class StartupSpans
{
public:
    static constexpr int kCapacity = 32;

    struct Span
    {
        const char* name = nullptr;
        long long beganNs = 0;
        long long endedNs = 0;
    };

    // Opens a span that ends when the returned object goes; later spans past
    // the capacity are dropped.
    class Scope
    {
    public:
        explicit Scope(const char* name);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        int m_index;
    };

    static int count();
    static Span at(int index);
    // One line per span, "span NAME BEGIN_MS END_MS", relative to originNs.
    static void print(std::FILE* out, long long originNs);
    static long long nowNs();
};

} // namespace kestro
