#pragma once
// The calling thread's own processor time, for the benchmarks' figures: on a
// loaded machine a step's wall time includes waits for a processor, which is
// no work of the program.
#include <time.h>

inline double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The same in nanoseconds, for sums of many short spans.
inline long long ThreadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
}
