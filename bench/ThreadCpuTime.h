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
