#pragma once
// The simple instruction trace of the simulated target: a ring of executed
// addresses with their cycle stamps, the per-address fetch and not-executed
// counts, the trace events (start and stop addresses) and the read series.
//
// Record() is called from the CPU's per-instruction hook and RecordBlock()
// from the block hook; everything else from the probe's side while no CPU
// slice runs (the simulated target's locking keeps the two apart).
//
// The ring holds runs of consecutive instructions (one per translated block
// the CPU ran whole, or one instruction), each with its first cycle and the
// lengths of its instructions: a block of register arithmetic costs one
// entry, not one per instruction, and reads expand the runs. The counts of
// whole blocks are kept per block and spread over their instructions'
// addresses when the counts are read (SettleCounts).
#include "platform/probe/Traxo.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace traxo {

class SimTrace {
public:
    bool Running() const { return m_running; }
    // Starts recording; a stopped trace starts empty.
    void Start();
    void Stop();
    // Stopped, emptied, without events.
    void Reset();

    // One fetched instruction at the given cycle. Inlined where it runs for
    // every instruction traced: the per-instruction hook of a precise run,
    // and RecordRun while trace events are set or recording is paused.
    [[gnu::always_inline]] void Record(std::uint64_t addr, std::uint64_t cycle, bool executed)
    {
        if (!m_events.empty())
            ApplyEvent(addr);
        if (m_gateOpen) {
            // A reader must not take the instructions on both sides of a
            // pause in recording for one run of code.
            if (m_gapPending) {
                PushMarker(TRAXO_STRACE_MARKER_GAP, cycle);
                m_gapPending = false;
            }
            PushRun(static_cast<std::uint32_t>(addr), 1, 0, cycle);
        }
        Count(addr, executed);
        m_totalNotExecuted += executed ? 0u : 1u;
    }

    // Most instructions a run of the ring holds: its lengths are one bit each.
    static constexpr std::uint32_t kMaxRun = 64;
    // count instructions from addr on, all executed but the last when
    // lastNotExecuted, at cycles from cycle on; bit i of wide is set when
    // instruction i is four bytes long (the others are two). count is 1 to
    // kMaxRun.
    // A block that follows itself (a loop of one block) adds to the run
    // it began: the run holds it repeated.
    [[gnu::always_inline]] void RecordBlock(std::uint64_t addr, std::uint32_t count, std::uint64_t wide, std::uint64_t cycle, bool lastNotExecuted)
    {
        if (addr == m_open.addr && cycle == m_openNext && count == m_open.count && wide == m_open.wide
            && m_open.repeats < kMaxRepeats) [[likely]] {
            ++m_open.repeats;
            m_openNext += count;
            m_openNotExecuted += lastNotExecuted ? 1u : 0u;
            return;
        }
        OpenRun(addr, count, wide, cycle, lastNotExecuted);
    }
    // Whether the run RecordBlock holds open would take the given block at
    // cycle as one more repeat (leaving aside how many it holds already).
    bool Continues(std::uint64_t addr, std::uint32_t count, std::uint64_t wide, std::uint64_t cycle) const
    {
        return m_open.repeats != 0 && addr == m_open.addr && cycle == m_openNext && count == m_open.count && wide == m_open.wide;
    }
    // What RecordBlock does with times more runs of the open run's block,
    // each straight after the one before, all executed; Continues held.
    void AddRepeats(std::uint64_t times);
    // Puts the run RecordBlock holds open into the ring; at the end of every
    // slice, before the trace is read.
    void CloseRun()
    {
        if (m_open.repeats != 0)
            PutOpenRun();
    }
    // The offset of instruction index of a run from its first.
    static std::uint32_t OffsetInRun(std::uint64_t wide, std::uint32_t index)
    {
        const std::uint64_t below = index >= 64 ? wide : wide & ((std::uint64_t(1) << index) - 1);
        return 2 * index + 2 * static_cast<std::uint32_t>(__builtin_popcountll(below));
    }
    // Spreads the counts kept per block over their addresses; before the
    // counts are read.
    void SettleCounts();

    // One instruction of a run recorded at once.
    struct Fetch {
        std::uint64_t addr;
        std::uint64_t cycle;
        bool executed;
    };
    // Whether the instructions recorded one by one go into the ring a block
    // at a time (PushHeldRun) and RecordRun only
    // counts them: not while trace events are set or recording is paused,
    // which look at every instruction (fixed during a slice).
    bool TakesRuns() const { return m_events.empty() && m_gateOpen; }
    // The settled instructions of a block held for RecordRun, in order, one
    // cycle each, as a run of the ring; wide has the lengths of its first
    // kMaxRun (kWideUnknown: read from the addresses).
    static constexpr std::uint64_t kWideUnknown = ~std::uint64_t(0);
    void PushHeldRun(const Fetch* fetches, std::uint32_t count, std::uint64_t wide)
    {
        if (count <= kMaxRun && wide != kWideUnknown && !m_gapPending) [[likely]] {
            PushRun(static_cast<std::uint32_t>(fetches[0].addr), count, wide, fetches[0].cycle);
            return;
        }
        PushHeldRunsFrom(fetches, count);
    }
    // What Record does with each of count fetches in turn (only the counts
    // when TakesRuns), with the counts' state held in registers over the
    // run rather than reloaded from the object after every store.
    void RecordRun(const Fetch* fetches, std::uint32_t count);

    // The next part of the read series; see TRAXO_STRACE_ReadEx.
    std::uint32_t Read(std::uint32_t* addrs, std::uint32_t count, TRAXO_STRACE_TIMESTAMP_INFO* stamps);
    // Whether the next read starts a new series.
    bool RestartPending() const;
    // Fills count entries as TRAXO_STRACE_GetInstStats describes; false for
    // a request it cannot serve.
    // SettleCounts first.
    bool Statistics(TRAXO_STRACE_INST_STAT* items, std::uint64_t addr, std::uint32_t count, std::uint32_t kinds) const;
    void Info(TRAXO_STRACE_INFO& info) const;

    // Trace events: 0 and the handle, or negative.
    int AddEvent(std::uint8_t op, std::uint64_t addr, std::uint32_t& handle);
    int RemoveEvent(std::uint32_t handle);
    void RemoveEvents();

private:
    static constexpr unsigned kPageBits = 12;
    static constexpr std::uint64_t kSlots = (std::uint64_t(1) << kPageBits) / 2;

    struct CountPage {
        std::uint64_t fetched[kSlots];
        std::uint64_t notExecuted[kSlots];
    };

    struct Event {
        std::uint32_t handle;
        std::uint8_t op;
        std::uint64_t addr;
    };

    // Runs of the ring: count instructions (their lengths in wide), repeats
    // times over. Every run holds at least one instruction, so as many runs
    // as the ring holds instructions always reach back far enough.
    struct Run {
        std::uint32_t addr = ~0u;
        std::uint32_t count = 0;
        std::uint64_t wide = 0;
        std::uint64_t cycle = 0;
        std::uint64_t repeats = 0;
    };
    static constexpr std::uint64_t kMaxRepeats = std::uint64_t(1) << 24;
    // A run as the ring holds it, in 24 bytes: its count (up to kMaxRun) in
    // the low 7 bits of shape, its repeats above. Not filled when the ring
    // is made, so that its pages are touched only as the ring reaches them.
    struct RingEntry {
        std::uint32_t addr;
        std::uint32_t shape;
        std::uint64_t wide;
        std::uint64_t cycle;
    };
    static_assert(kMaxRun < (1u << 7) && kMaxRepeats < (std::uint64_t(1) << 25), "a run's count and repeats share a word");
    static RingEntry Pack(const Run& run)
    {
        return RingEntry{run.addr, run.count | static_cast<std::uint32_t>(run.repeats << 7), run.wide, run.cycle};
    }
    static constexpr std::uint64_t kRingMask = TRAXO_STRACE_BUFFER_ENTRIES - 1;
    static_assert((TRAXO_STRACE_BUFFER_ENTRIES & kRingMask) == 0, "the ring wraps by masking");

    // Whole blocks counted so far, in a direct-mapped table by address; a
    // block that takes another's slot first spreads that one's counts.
    struct BlockCount {
        std::uint64_t addr = ~std::uint64_t(0);
        std::uint32_t count = 0;
        std::uint64_t wide = 0;
        std::uint64_t runs = 0;
        std::uint64_t lastNotExecuted = 0;
    };
    static constexpr std::size_t kBlockCountSlots = 4096;

    void PushRun(std::uint32_t addr, std::uint32_t count, std::uint64_t wide, std::uint64_t cycle)
    {
        if (m_open.repeats != 0) [[unlikely]]
            PutOpenRun();
        m_runs[m_runsWritten & kRingMask] = RingEntry{addr, count | (1u << 7), wide, cycle};
        ++m_runsWritten;
        m_written += count;
    }
    [[gnu::noinline]] void PushHeldRunsFrom(const Fetch* fetches, std::uint32_t count);
    [[gnu::noinline]] void OpenRun(std::uint64_t addr, std::uint32_t count, std::uint64_t wide, std::uint64_t cycle, bool lastNotExecuted);
    [[gnu::noinline]] void PutOpenRun();
    // PutOpenRun's work, inlined where a new run opens: the open run into
    // the ring, its counts to its block's.
    [[gnu::always_inline]] inline void PutOpen();
    // A marker in the ring: not an instruction fetched.
    void PushMarker(std::uint32_t marker, std::uint64_t cycle)
    {
        PushRun(marker, 1, 0, cycle);
        ++m_markers;
    }
    // Every instruction pushed is counted fetched.
    std::uint64_t TotalFetched() const { return m_written - m_markers; }
    [[gnu::noinline]] void RecordBlockEach(std::uint64_t addr, std::uint32_t count, std::uint64_t wide, std::uint64_t cycle, bool lastNotExecuted);
    // Adds runs of a block to its counts.
    [[gnu::always_inline]] inline void CountBlock(std::uint64_t addr, std::uint32_t count, std::uint64_t wide, std::uint64_t runs, std::uint64_t lastNotExecuted);
    [[gnu::noinline]] void SpreadBlockCount(BlockCount& slot);

    void Count(std::uint64_t addr, bool executed, std::uint64_t times = 1, std::uint64_t notExecutedTimes = 1)
    {
        const std::uint64_t number = addr >> kPageBits;
        if (number != m_lastPageNumber)
            SwitchPage(number);
        const std::uint64_t slot = (addr >> 1) & (kSlots - 1);
        m_lastPage->fetched[slot] += times;
        if (!executed)
            m_lastPage->notExecuted[slot] += notExecutedTimes;
    }

    void Empty();
    // Out of line: Record runs for every instruction traced, and these are
    // its rare paths.
    [[gnu::noinline]] CountPage* SwitchPage(std::uint64_t number);
    [[gnu::noinline]] void ApplyEvent(std::uint64_t addr);
    void CloseGate();
    bool HasStartEvents() const;
    std::uint64_t Held() const;

    bool m_running = false;
    // The ring: m_written counts every instruction (or marker) ever pushed
    // since the start, m_runsWritten every run.
    std::unique_ptr<RingEntry[]> m_runs; // TRAXO_STRACE_BUFFER_ENTRIES, once started
    // The run RecordBlock adds to (none: no repeats), the cycle its next
    // block would start at, and how often its last instruction did not
    // execute.
    Run m_open;
    std::uint64_t m_openNext = 0;
    std::uint64_t m_openNotExecuted = 0;
    std::uint64_t m_written = 0;
    std::uint64_t m_runsWritten = 0;
    // Read series: m_seriesAt is m_written when the series began; the next
    // instruction to read is m_seriesInRun from the end of run m_seriesRun.
    bool m_seriesValid = false;
    std::uint64_t m_seriesAt = 0;
    std::uint64_t m_seriesPos = 0;
    std::uint64_t m_seriesRun = 0;
    std::uint64_t m_seriesInRun = 0;
    std::unique_ptr<BlockCount[]> m_blockCounts = std::make_unique<BlockCount[]>(kBlockCountSlots);

    std::unordered_map<std::uint64_t, std::unique_ptr<CountPage>> m_pages;
    std::uint64_t m_lastPageNumber = ~std::uint64_t(0);
    CountPage* m_lastPage = nullptr;
    std::uint64_t m_markers = 0;
    std::uint64_t m_totalNotExecuted = 0;

    std::vector<Event> m_eventList;
    std::unordered_map<std::uint64_t, std::uint8_t> m_events; // address -> op
    std::uint32_t m_nextEventHandle = 1;
    bool m_gateOpen = true;
    bool m_gapPending = false;
};

} // namespace traxo
