#include "debuginfo/ElfLoadThreads.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <sched.h>
#include <thread>

namespace {
std::atomic<int> g_loadThreadCount{0};
// The walk of the units is one thread's, fed by at most three that parse
// ahead whatever the count. The count bounds the threads of the steps
// around it (the database build's chunks, the name index): they are bound
// by memory latency and gain from each processor up to eight, now that the
// calling thread never waits for one that starts late.
constexpr int MaxDefaultThreads = 8;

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

namespace {
// What ELF_RunClaimed's helpers share with the caller. A helper may start
// only after the caller has claimed every item itself and gone on (a thread
// of a busy virtual machine can take milliseconds to start): the caller
// waits only for helpers that may still claim or run an item, and a late
// helper touches nothing but this, which it keeps alive. work leads to the
// caller's function and is followed only by a helper counted in inside.
struct ClaimRun {
    std::atomic<size_t> next{0};
    std::atomic<int> inside{0};
    size_t items = 0;
    const std::function<void(int worker, size_t item)>* work = nullptr;
};

void runClaims(ClaimRun& run, int worker)
{
    for (size_t item = run.next++; item < run.items; item = run.next++)
        (*run.work)(worker, item);
}
} // namespace

void ELF_RunClaimed(int workers, size_t items, const std::function<void(int worker, size_t item)>& work)
{
    workers = static_cast<int>(std::min<size_t>(static_cast<size_t>(std::max(workers, 1)), items));
    if (workers <= 1) {
        for (size_t item = 0; item < items; ++item)
            work(0, item);
        return;
    }
    auto run = std::make_shared<ClaimRun>();
    run->items = items;
    run->work = &work;
    for (int w = 1; w < workers; ++w) {
        try {
            std::thread([run, w] {
                // Counted before the first claim, so that the caller never
                // leaves while a claimed item is still to run.
                ++run->inside;
                runClaims(*run, w);
                if (run->inside.fetch_sub(1) == 1)
                    run->inside.notify_all();
            }).detach();
        } catch (...) {
            break; // the threads there are share the items
        }
    }
    runClaims(*run, 0);
    for (int n = run->inside.load(); n != 0; n = run->inside.load())
        run->inside.wait(n);
}
