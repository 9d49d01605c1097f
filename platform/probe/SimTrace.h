#pragma once
// The simple instruction trace of the simulated target: a ring of executed
// addresses with their cycle stamps, the per-address fetch and not-executed
// counts, the trace events (start and stop addresses) and the read series.
//
// Record() is called from the CPU's per-instruction hook; everything else
// from the probe's side while no CPU slice runs (the simulated target's
// locking keeps the two apart).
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
                Push(TRAXO_STRACE_MARKER_GAP, cycle);
                m_gapPending = false;
            }
            Push(static_cast<std::uint32_t>(addr), cycle);
        }
        Count(addr, executed);
    }

    // One instruction of a run recorded at once.
    struct Fetch {
        std::uint64_t addr;
        std::uint64_t cycle;
        bool executed;
    };
    // What Record does with each of count fetches in turn, with the ring's
    // and the counts' state held in registers over the run rather than
    // reloaded from the object after every store.
    void RecordRun(const Fetch* fetches, std::uint32_t count);

    // The next part of the read series; see TRAXO_STRACE_ReadEx.
    std::uint32_t Read(std::uint32_t* addrs, std::uint32_t count, TRAXO_STRACE_TIMESTAMP_INFO* stamps);
    // Whether the next read starts a new series.
    bool RestartPending() const;
    // Fills count entries as TRAXO_STRACE_GetInstStats describes; false for
    // a request it cannot serve.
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

    static constexpr std::uint64_t kRingMask = TRAXO_STRACE_BUFFER_ENTRIES - 1;
    static_assert((TRAXO_STRACE_BUFFER_ENTRIES & kRingMask) == 0, "the ring wraps by masking");

    void Push(std::uint32_t addr, std::uint64_t cycle)
    {
        const std::uint64_t slot = m_written & kRingMask;
        m_addrs[slot] = addr;
        m_cycles[slot] = cycle;
        ++m_written;
    }

    void Count(std::uint64_t addr, bool executed)
    {
        const std::uint64_t number = addr >> kPageBits;
        if (number != m_lastPageNumber)
            SwitchPage(number);
        const std::uint64_t slot = (addr >> 1) & (kSlots - 1);
        ++m_lastPage->fetched[slot];
        ++m_totalFetched;
        if (!executed) {
            ++m_lastPage->notExecuted[slot];
            ++m_totalNotExecuted;
        }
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
    // The ring: m_written counts every entry ever pushed since the start.
    std::vector<std::uint32_t> m_addrs;
    std::vector<std::uint64_t> m_cycles;
    std::uint64_t m_written = 0;
    // Read series: m_seriesAt is m_written when the series began.
    bool m_seriesValid = false;
    std::uint64_t m_seriesAt = 0;
    std::uint64_t m_seriesPos = 0;

    std::unordered_map<std::uint64_t, std::unique_ptr<CountPage>> m_pages;
    std::uint64_t m_lastPageNumber = ~std::uint64_t(0);
    CountPage* m_lastPage = nullptr;
    std::uint64_t m_totalFetched = 0;
    std::uint64_t m_totalNotExecuted = 0;

    std::vector<Event> m_eventList;
    std::unordered_map<std::uint64_t, std::uint8_t> m_events; // address -> op
    std::uint32_t m_nextEventHandle = 1;
    bool m_gateOpen = true;
    bool m_gapPending = false;
};

} // namespace traxo
