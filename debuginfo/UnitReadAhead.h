#pragma once
// The unit walk's read-ahead: worker threads parse the entries of the
// compilation units ahead of the walk, each unit in the order the walk
// steps through it, with the reports the steps raise held back. The walk
// itself (collectors, tables, lists) stays on the loading thread and takes
// a unit's entries in turn, so the database is the one a single thread
// builds; only the parsing is spread over the processors.
#include "debuginfo/DwarfDie.h"
#include "debuginfo/DwarfError.h"
#include "foundation/Types.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class DwarfArena;
struct DebugInfoEntry;
struct DwarfUnit;

// One step of the walk: the entry ELF_NextEntryInUnit gives (null at the
// end), the depth it leaves, and how many of the unit's held-back reports
// were raised up to and including the step.
struct UnitWalkStep {
    DebugInfoEntry* entry = nullptr;
    // The entry's name-index key when the worker could tell it without a
    // report (ELF_EntryNameKeyQuietly), else 0.
    U64 nameKey = 0;
    // For a named step the walk does not pass, the key its definition is
    // looked up by (ELF_EntryNameKey with ELF_NAME_KEY_DEFINITION), else 0.
    U64 definitionKey = 0;
    U32 reportsEnd = 0;
    int depth = 0;
    // nameKey's first bucket in a name index of UnitReadAheadResult::
    // nameBuckets buckets (U64Table_SetFrom).
    U32 nameBucket = 0;
    // A named entry whose size the worker could tell from the unit's own
    // entries (ELF_SurelyHasEntrySize); false: the walk asks.
    bool sized = false;
    // What the walk may do with the step without asking the store
    // (UnitWalkStepPlan, from ELF_PlanUnitSteps); the walk clears it when a
    // record for the entry is made before the walk gets there.
    U8 plan = 0;
    // Which of the file's lists the collectors put the entry in, when the
    // worker could tell (UnitWalkStepVerdict; 0: the walk asks them).
    U8 verdict = 0;
};

// The step of the entry at a .debug_info offset among steps in section order
// (the last may have no entry), or null.
UnitWalkStep* UnitWalkStepAt(UnitWalkStep* steps, size_t count, U64 offset);

struct UnitReadAheadResult {
    std::unique_ptr<dwarf::DieBuffer> entries; // where the steps' entries live
    std::vector<UnitWalkStep> steps;
    DwarfReportCapture reports;
    size_t nextStep = 0;
    size_t reportsRaised = 0;
    // The name index's bucket count the steps' nameBucket is for (0: none).
    U32 nameBuckets = 0;
    bool complete = false; // false: the walk reads the unit itself
};

class UnitReadAhead {
public:
    // units: the compilation units in walk order (null: one the walk reads
    // itself); the read-ahead stays at most window units ahead of the walk.
    // The context's abbreviation cache must exist (dwarf::abbrev_cache_ready):
    // the workers file the tables they meet first.
    // What the workers allocate from an arena the file's arena adopts.
    // nameBuckets: the name index's bucket count, for the steps' first
    // buckets (0: none).
    UnitReadAhead(std::vector<DwarfUnit*> units, int workers, size_t window, DwarfArena* arena,
                  U32 nameBuckets = 0);
    ~UnitReadAhead();
    UnitReadAhead(const UnitReadAhead&) = delete;
    UnitReadAhead& operator=(const UnitReadAhead&) = delete;

    // The read-ahead of unit index (waits for it), or null when the unit
    // had none; valid until done(index).
    UnitReadAheadResult* take(size_t index);
    // The walk has finished the unit (whether it took it or not): entries it
    // did not take are freed. Units are done in order.
    void done(size_t index);

private:
    void work(DwarfArena* arena);
    void readUnit(size_t index);
    // Frees the entries of the steps the walk did not take and empties the
    // unit's entry buffer.
    static void releaseUntaken(UnitReadAheadResult& result);

    DwarfArena* m_arena;
    U32 m_nameBuckets;
    std::vector<std::unique_ptr<DwarfArena>> m_arenas;
    std::vector<DwarfUnit*> m_units;
    std::vector<std::unique_ptr<UnitReadAheadResult>> m_results;
    // Results of units the walk has finished, for the workers to empty and
    // reuse (under m_mutex): the walk's thread, which the open waits for,
    // neither empties nor frees them.
    std::vector<std::unique_ptr<UnitReadAheadResult>> m_spent;
    // Set (release) once a unit's result is stored; read (acquire) by the walk.
    std::unique_ptr<std::atomic<bool>[]> m_ready;
    size_t m_window;
    // Room (in units) the walk makes before a sleeping worker is woken.
    size_t m_wakeRoom;
    int m_sleeping = 0; // workers waiting for room
    bool m_wakePending = false; // a worker was woken and has not run yet
    size_t m_nextToRead = 0;
    size_t m_walked = 0; // units the walk has finished
    bool m_stopping = false;
    std::mutex m_mutex;
    std::condition_variable m_readyChanged;
    std::condition_variable m_walkMoved;
    std::vector<std::thread> m_threads;
};
