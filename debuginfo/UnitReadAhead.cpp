#include "debuginfo/UnitReadAhead.h"

#include "debuginfo/DwarfAbbrev.h"
#include "debuginfo/DwarfArena.h"
#include "debuginfo/DwarfDie.h"
#include "debuginfo/DwarfUnit.h"
#include "debuginfo/ElfTypes.h"
#include "debuginfo/UnitWalk.h"
#include <algorithm>
#include <stdexcept>

namespace {
// Which named steps have a size the walk need not look for: most entries'
// types are in their own unit, which the worker has just parsed.
void markSizedSteps(std::vector<UnitWalkStep>& steps)
{
    std::vector<DebugInfoEntry*> entries;
    entries.reserve(steps.size());
    for (const UnitWalkStep& step : steps) {
        if (!step.entry || (!entries.empty() && entries.back()->offset >= step.entry->offset))
            break;
        entries.push_back(step.entry);
    }
    const size_t count = entries.size();
    SureEntrySizes sizes(std::move(entries));
    for (size_t i = 0; i < count; ++i) {
        if (steps[i].nameKey)
            steps[i].sized = sizes.sure(steps[i].entry);
    }
}
} // namespace

UnitWalkStep* UnitWalkStepAt(UnitWalkStep* steps, size_t count, U64 offset)
{
    if (!steps)
        return nullptr;
    UnitWalkStep* last = steps + count;
    if (steps != last && !last[-1].entry)
        --last;
    UnitWalkStep* at =
        std::lower_bound(steps, last, offset, [](const UnitWalkStep& step, U64 o) { return step.entry->offset < o; });
    return at != last && at->entry->offset == offset ? at : nullptr;
}

UnitReadAhead::UnitReadAhead(std::vector<DwarfUnit*> units, int workers, size_t window, DwarfArena* arena,
                             U32 nameBuckets)
    : m_arena(arena)
    , m_nameBuckets(nameBuckets)
    , m_units(std::move(units))
    , m_results(m_units.size())
    , m_ready(new std::atomic<bool>[m_units.size()])
    , m_window(window > 0 ? window : 1)
    , m_wakeRoom(std::max<size_t>(1, m_window / 2))
{
    for (size_t i = 0; i < m_units.size(); ++i)
        m_ready[i].store(false, std::memory_order_relaxed);
    for (int w = 0; w < workers; ++w) {
        try {
            m_arenas.push_back(std::make_unique<DwarfArena>());
            // A worker's records grow as the file's do.
            m_arenas.back()->setHugeFirstBlock(arena && arena->hugeFirstBlock());
            m_threads.emplace_back([this, a = m_arenas.back().get()] { work(a); });
        } catch (...) {
            break;
        }
    }
    if (m_threads.empty()) {
        // No worker to be had: every unit is read by the walk itself.
        for (size_t i = 0; i < m_units.size(); ++i)
            m_ready[i].store(true, std::memory_order_release);
        m_nextToRead = m_units.size();
    }
}

UnitReadAhead::~UnitReadAhead()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_walkMoved.notify_all();
    for (std::thread& t : m_threads)
        t.join();
    for (size_t i = 0; i < m_results.size(); ++i)
        done(i);
    for (const auto& spent : m_spent)
        releaseUntaken(*spent);
    for (const auto& a : m_arenas) {
        if (m_arena)
            m_arena->adopt(*a);
    }
}

void UnitReadAhead::work(DwarfArena* arena)
{
    const dwarf::ThreadArenaScope arenaScope(arena);
    for (;;) {
        size_t index;
        bool wakeAnother = false;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            const auto mayRead = [&] {
                return m_stopping || m_nextToRead >= m_units.size() || m_nextToRead < m_walked + m_window;
            };
            if (!mayRead()) {
                ++m_sleeping;
                m_walkMoved.wait(lock, mayRead);
                --m_sleeping;
            }
            m_wakePending = false;
            if (m_stopping || m_nextToRead >= m_units.size())
                return;
            index = m_nextToRead++;
            // A worker asleep while there is room is woken from here rather
            // than from the walk's thread (see done()).
            wakeAnother = m_sleeping > 0 && m_nextToRead < m_walked + m_window && m_nextToRead < m_units.size();
            if (wakeAnother)
                m_wakePending = true;
        }
        if (wakeAnother)
            m_walkMoved.notify_one();
        readUnit(index);
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_ready[index].store(true, std::memory_order_release);
        }
        m_readyChanged.notify_all();
    }
}

void UnitReadAhead::readUnit(size_t index)
{
    DwarfUnit* unit = m_units[index];
    if (!unit)
        return;
    std::unique_ptr<UnitReadAheadResult> result;
    try {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_spent.empty()) {
                result = std::move(m_spent.back());
                m_spent.pop_back();
            }
        }
        if (result) {
            releaseUntaken(*result);
            *result = UnitReadAheadResult{.entries = std::move(result->entries), .steps = std::move(result->steps)};
            result->steps.clear();
        } else {
            result = std::make_unique<UnitReadAheadResult>();
        }
        if (!result->entries)
            result->entries = std::make_unique<dwarf::DieBuffer>();
        const dwarf::DieBufferScope bufferScope(result->entries.get());
        const dwarf::ReportCaptureScope capture(&result->reports);
        const dwarf::CleanTablesOnlyScope cleanTables;
        DebugInfoEntry* root = nullptr;
        // The walk starts from the unit's registered root; this copy only
        // leads to the first step and is not handed over.
        if (dwarf::search_die_within_cu(unit->context, unit, unit->firstEntryOffset, &root) != 0 || !root) {
            dwarf::die_free(root);
            return;
        }
        result->reports.clear();
        int depth = 0;
        DebugInfoEntry* current = root;
        while (current && current->endOffset < unit->endOffset) {
            DebugInfoEntry* next = ELF_NextEntryInOwnUnit(current, &depth);
            const size_t reports = result->reports.reports.size();
            // A unit of more reports than a step counts is read by the walk.
            if (reports > 0xFFFFFFFFu)
                throw std::length_error("reports");
            const U64 nameKey = ELF_EntryNameKeyQuietly(next);
            result->steps.push_back({.entry = next,
                                     .nameKey = nameKey,
                                     .reportsEnd = static_cast<U32>(reports),
                                     .depth = depth,
                                     .nameBucket = nameKey && m_nameBuckets ? static_cast<U32>(nameKey % m_nameBuckets) : 0});
            current = next;
        }
        result->nameBuckets = m_nameBuckets;
        markSizedSteps(result->steps);
        ELF_PlanUnitSteps(root, result->steps.data(), result->steps.size());
        dwarf::die_free(root);
        // An abbreviation table that reports is the walk's to parse, where
        // its reports belong: the walk reads such a unit itself.
        if (cleanTables.metUnclean())
            throw std::runtime_error("abbreviations");
        result->complete = true;
        m_results[index] = std::move(result);
    } catch (...) {
        // Out of memory, or a table left to the walk: the walk reads the
        // unit itself.
        if (result) {
            for (const UnitWalkStep& step : result->steps) {
                if (step.entry)
                    dwarf::die_free(step.entry);
            }
        }
    }
}

UnitReadAheadResult* UnitReadAhead::take(size_t index)
{
    if (index >= m_units.size())
        return nullptr;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_readyChanged.wait(lock, [&] { return m_ready[index].load(std::memory_order_acquire); });
    UnitReadAheadResult* result = m_results[index].get();
    return result && result->complete ? result : nullptr;
}

void UnitReadAhead::done(size_t index)
{
    if (index >= m_units.size())
        return;
    std::unique_ptr<UnitReadAheadResult> result;
    bool wake = false;
    {
        // A unit still being read is freed with the read-ahead.
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_ready[index].load(std::memory_order_acquire))
            result = std::move(m_results[index]);
        if (index + 1 > m_walked)
            m_walked = index + 1;
        // Emptied by the worker that reuses it; while the workers run.
        if (result && !m_stopping) {
            try {
                m_spent.push_back(std::move(result));
            } catch (...) {
                // Not kept for reuse: emptied and freed here.
            }
        }
        // Waking a sleeping thread can cost its waker tens of microseconds
        // (a virtual machine's processor is woken through its host), and
        // the open waits for this thread: the workers sleep until the walk
        // has made room for a few units, one is woken then, and it wakes
        // the others.
        wake = m_sleeping > 0 && !m_wakePending && m_walked + m_window >= m_nextToRead + m_wakeRoom;
        if (wake)
            m_wakePending = true;
    }
    // The walk moved on by one unit: room for one more unit to read.
    if (wake)
        m_walkMoved.notify_one();
    if (result)
        releaseUntaken(*result);
}

void UnitReadAhead::releaseUntaken(UnitReadAheadResult& result)
{
    for (size_t i = result.nextStep; i < result.steps.size(); ++i) {
        if (result.steps[i].entry)
            dwarf::die_free(result.steps[i].entry);
    }
    result.nextStep = result.steps.size();
    if (result.entries)
        result.entries->clear();
}
