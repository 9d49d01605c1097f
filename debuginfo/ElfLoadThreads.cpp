#include "debuginfo/ElfLoadThreads.h"

#include <algorithm>
#include <atomic>
#include <sched.h>
#include <thread>
#include <vector>

namespace {
std::atomic<int> g_loadThreadCount{0};
// The walk of the units is one thread's, fed by at most three that parse
// ahead; the steps after it are short. More threads than this only add
// their start-up and their fresh memory: measured, the open on eight
// processors took longer with eight threads than with four.
constexpr int MaxDefaultThreads = 4;

int processorsAvailable()
{
    // The affinity mask, not the machine's processor count: a process
    // started with taskset gets no more threads than processors.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return n;
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}
} // namespace

void ELF_SetLoadThreadCount(int count)
{
    g_loadThreadCount.store(count < 0 ? 0 : count, std::memory_order_relaxed);
}

int ELF_LoadThreadCount()
{
    const int set = g_loadThreadCount.load(std::memory_order_relaxed);
    return set > 0 ? set : std::min(processorsAvailable(), MaxDefaultThreads);
}

void ELF_RunOnWorkers(int workers, const std::function<void(int worker)>& work)
{
    std::vector<std::thread> threads;
    for (int w = 1; w < workers; ++w) {
        try {
            threads.emplace_back(work, w);
        } catch (...) {
            // No thread to be had: the workers there are share the work.
            break;
        }
    }
    work(0);
    for (std::thread& t : threads)
        t.join();
}
