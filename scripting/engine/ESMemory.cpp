/*
 * Keeps one process-wide count of script memory, which decides when a garbage collection is due
 * and when more memory is refused. ESMemoryTake adds to the count and ESMemoryGive must return the
 * same amounts, or the count drifts. Crossing collectAt raises a flag that ESMemoryCollectionDue
 * reports; after the collection ESMemoryCollected must run, to clear the flag and set the next
 * threshold.
 */
#include "scripting/engine/ESMemory.h"

#include "scripting/engine/ESContext.h"

#include <algorithm>

#include <unistd.h>

namespace {

// The least growth between two collections.
constexpr int64_t kMinGrowthBetweenCollections = int64_t(4) << 20;

struct ESMemoryCount {
    int64_t inUse = 0;
    int64_t peak = 0;
    int64_t limit = 0; // 0: the default
    int grace = 0;
    int64_t collectAt = kMinGrowthBetweenCollections;
};

ESMemoryCount& MemoryCount()
{
    static ESMemoryCount count;
    return count;
}

} // namespace

int64_t ESDefaultMemoryLimit()
{
    static const int64_t limit = [] {
        constexpr int64_t kGiB = int64_t(1) << 30;
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGESIZE);
        if (pages <= 0 || pageSize <= 0)
            return kGiB;
        // A quarter of physical memory, at most 1 GiB: a machine with 2 GiB gets 512 MiB.
        return std::min(kGiB, int64_t(pages) * pageSize / 4);
    }();
    return limit;
}

int64_t ESMemoryLimit()
{
    const int64_t limit = MemoryCount().limit;
    return limit > 0 ? limit : ESDefaultMemoryLimit();
}

void ESSetMemoryLimit(int64_t bytes)
{
    MemoryCount().limit = std::max<int64_t>(bytes, 0);
}

int64_t ESMemoryInUse()
{
    return MemoryCount().inUse;
}

int64_t ESMemoryPeak()
{
    return MemoryCount().peak;
}

void ESResetMemoryPeak()
{
    MemoryCount().peak = MemoryCount().inUse;
}

bool ESMemoryCollectionWanted = false;

void ESMemoryTake(size_t bytes)
{
    ESMemoryCount& count = MemoryCount();
    const int64_t after = count.inUse + int64_t(bytes);
    if (after >= count.collectAt)
        ESMemoryCollectionWanted = true;
    // Throws before the count changes, so a refused caller has nothing to give back. Outside an
    // evaluation, or during a grace, the count may pass the limit.
    if (after > ESMemoryLimit() && count.grace == 0 && ESActiveEvaluations() > 0)
        throw std::bad_alloc();
    count.inUse = after;
    count.peak = std::max(count.peak, after);
}

bool ESMemoryCollectionDue()
{
    const ESMemoryCount& count = MemoryCount();
    // Also due when little room is left: under 1 MiB, or under an eighth of what is in use.
    return ESMemoryCollectionWanted || count.inUse >= count.collectAt ||
           ESMemoryLimit() - count.inUse < std::max(kMinGrowthBetweenCollections / 4, count.inUse / 8);
}

void ESMemoryCollected()
{
    ESMemoryCount& count = MemoryCount();
    // Near the cap collections come sooner, after half the room left each
    // time, so that garbage is given back before an allocation is refused
    // and a heap that stays full is walked only a few dozen times.
    const int64_t room = std::max<int64_t>(ESMemoryLimit() - count.inUse, 0);
    // With a 1 GiB limit and 100 MiB in use, the next collection comes at 200 MiB; with 1000 MiB
    // in use, at 1012.
    count.collectAt = count.inUse + std::min(std::max(count.inUse, kMinGrowthBetweenCollections), room / 2);
    ESMemoryCollectionWanted = false;
}

void ESMemoryGive(size_t bytes) noexcept
{
    MemoryCount().inUse -= int64_t(bytes);
}

ESMemoryGrace::ESMemoryGrace()
{
    // A counter, not a flag, so graces can nest.
    ++MemoryCount().grace;
}

ESMemoryGrace::~ESMemoryGrace()
{
    --MemoryCount().grace;
}
