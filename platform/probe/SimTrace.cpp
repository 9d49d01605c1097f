/*
 * Records the instructions a simulated core fetches and answers reads and statistics about them. A
 * block of instructions is kept as an open run that grows by repeats; when another block comes,
 * the run goes into a ring and its counts into a slot for that block. SettleCounts spreads the
 * slots over per-address pages, which Statistics needs done beforehand. Start and stop events open
 * and close a gate, and while events exist blocks are recorded one instruction at a time. Read
 * walks the ring from the newest instruction back and resumes where the last read ended, until
 * something new is recorded.
 */
#include "platform/probe/SimTrace.h"

#include <algorithm>

namespace traxo {

void SimTrace::Start()
{
    // Starting a running trace keeps what it has recorded; starting a stopped one discards it.
    if (m_running)
        return;
    // Not filled: pages are touched as the ring first reaches them.
    if (!m_runs)
        m_runs.reset(new RingEntry[TRAXO_STRACE_BUFFER_ENTRIES]());
    Empty();
    // With a start event set, the gate stays closed until that address is reached. Otherwise
    // recording begins with the first instruction.
    m_gateOpen = !HasStartEvents();
    m_running = true;
}

void SimTrace::Stop()
{
    // Ring, counts and events stay readable until the next Start or Reset.
    m_running = false;
}

void SimTrace::Reset()
{
    m_running = false;
    Empty();
    RemoveEvents();
}

void SimTrace::Empty()
{
    // Old ring entries are not wiped: with both counters at zero, Held is zero and no read reaches
    // them.
    m_written = 0;
    m_runsWritten = 0;
    m_open = Run();
    m_openNext = 0;
    m_openNotExecuted = 0;
    // Left as they were, the slots would be spread into the new trace's pages at the next
    // settling.
    for (std::size_t i = 0; i < kBlockCountSlots; ++i)
        m_blockCounts[i] = BlockCount();
    m_seriesValid = false;
    m_seriesAt = 0;
    m_seriesPos = 0;
    m_pages.clear();
    // No shifted address equals all ones, so the next count goes through SwitchPage and never uses
    // the null page pointer. The old pointer died with the pages cleared above.
    m_lastPageNumber = ~std::uint64_t(0);
    m_lastPage = nullptr;
    m_markers = 0;
    m_totalNotExecuted = 0;
    m_gapPending = false;
}

SimTrace::CountPage* SimTrace::SwitchPage(std::uint64_t number)
{
    // The page is created on first use. The map holds pointers, so a page stays in place as the
    // map grows, and the cached pointer holds until Empty.
    std::unique_ptr<CountPage>& page = m_pages[number];
    if (!page)
        page = std::make_unique<CountPage>(); // zeroed
    m_lastPageNumber = number;
    m_lastPage = page.get();
    return m_lastPage;
}

void SimTrace::RecordRun(const Fetch* fetches, std::uint32_t count)
{
    if (!TakesRuns()) {
        for (std::uint32_t i = 0; i < count; ++i)
            Record(fetches[i].addr, fetches[i].cycle, fetches[i].executed);
        return;
    }
    // The ring got them as runs (PushHeldRun): only the counts.
    std::uint64_t pageNumber = m_lastPageNumber;
    CountPage* page = m_lastPage;
    std::uint64_t notExecuted = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t addr = fetches[i].addr;
        if (addr >> kPageBits != pageNumber) [[unlikely]] {
            pageNumber = addr >> kPageBits;
            page = SwitchPage(pageNumber);
        }
        // One slot per halfword: a four-byte instruction counts in the slot of its first half. The
        // mask works because kSlots is a power of two.
        const std::uint64_t countSlot = (addr >> 1) & (kSlots - 1);
        // An instruction that was fetched but not executed counts in both tables.
        ++page->fetched[countSlot];
        if (!fetches[i].executed) {
            ++page->notExecuted[countSlot];
            ++notExecuted;
        }
    }
    m_totalNotExecuted += notExecuted;
}

void SimTrace::PushHeldRunsFrom(const Fetch* fetches, std::uint32_t count)
{
    // The marker must go in ahead of the runs so that it sits between the old and the new
    // instructions. It takes the first fetch's cycle, so count must not be zero here.
    if (m_gapPending) {
        PushMarker(TRAXO_STRACE_MARKER_GAP, fetches[0].cycle);
        m_gapPending = false;
    }
    for (std::uint32_t first = 0; first < count; first += kMaxRun) {
        const std::uint32_t n = std::min(count - first, kMaxRun);
        // Lengths from the addresses: each follows the one before.
        std::uint64_t wide = 0;
        // Bit i - 1 is set if instruction i - 1 is four bytes long. Addresses 0x100, 0x102, 0x106,
        // 0x108 differ by 2, 4 and 2, which gives binary 010. The last instruction's length is not
        // needed to find any address in the run.
        for (std::uint32_t i = 1; i < n; ++i)
            wide |= std::uint64_t(fetches[first + i].addr - fetches[first + i - 1].addr == 4) << (i - 1);
        PushRun(static_cast<std::uint32_t>(fetches[first].addr), n, wide, fetches[first].cycle);
    }
}

void SimTrace::RecordBlockEach(std::uint64_t addr, std::uint32_t count, std::uint64_t wide, std::uint64_t cycle, bool lastNotExecuted)
{
    // Trace events and pauses look at every instruction.
    for (std::uint32_t i = 0; i < count; ++i)
        Record(addr + OffsetInRun(wide, i), cycle + i, !(lastNotExecuted && i + 1 == count));
}

void SimTrace::PutOpen()
{
    const Run run = m_open;
    // Zero repeats marks that no run is open. The address becomes odd, so no instruction address
    // can match it.
    m_open.repeats = 0;
    m_open.addr = ~0u;
    m_runs[m_runsWritten & kRingMask] = Pack(run);
    ++m_runsWritten;
    // Counts instructions, not runs: a block of 5 repeated 3 times adds 15.
    m_written += std::uint64_t(run.count) * run.repeats;
    m_totalNotExecuted += m_openNotExecuted;
    CountBlock(run.addr, run.count, run.wide, run.repeats, m_openNotExecuted);
}

void SimTrace::CountBlock(std::uint64_t addr, std::uint32_t count, std::uint64_t wide, std::uint64_t runs, std::uint64_t lastNotExecuted)
{
    BlockCount& slot = m_blockCounts[(addr >> 1) & (kBlockCountSlots - 1)];
    // Different blocks can share a slot, and one address can start blocks of different shape, so
    // all three fields must match. The previous block's counts are spread to the pages before the
    // slot changes hands; otherwise they would be lost.
    if (slot.addr != addr || slot.count != count || slot.wide != wide) [[unlikely]] {
        SpreadBlockCount(slot);
        slot.addr = addr;
        slot.count = count;
        slot.wide = wide;
    }
    slot.runs += runs;
    slot.lastNotExecuted += lastNotExecuted;
}

void SimTrace::OpenRun(std::uint64_t addr, std::uint32_t count, std::uint64_t wide, std::uint64_t cycle, bool lastNotExecuted)
{
    if (!m_events.empty() || !m_gateOpen || m_gapPending) [[unlikely]]
        return RecordBlockEach(addr, count, wide, cycle, lastNotExecuted);
    // The earlier run has to be stored before m_open is overwritten.
    if (m_open.repeats != 0)
        PutOpen();
    m_open = Run{static_cast<std::uint32_t>(addr), count, wide, cycle, 1};
    // The cycle at which another repeat would begin: a run of 5 at cycle 100 gives 105.
    m_openNext = cycle + count;
    m_openNotExecuted = lastNotExecuted ? 1u : 0u;
}

// Needs an open run. The added repeats count as fully executed, as m_openNotExecuted does not
// grow. With one repeat of room left and times at 3, the first pass adds 1, then the full run is
// stored and a new one takes 2.
void SimTrace::AddRepeats(std::uint64_t times)
{
    while (times != 0) {
        if (m_open.repeats == kMaxRepeats) {
            // A full run goes into the ring and the next begins, as
            // RecordBlock would have it.
            const Run full = m_open;
            PutOpenRun();
            // PutOpen leaves m_openNext alone, so the new run starts at the cycle right after the
            // full one. Its repeats are added just below.
            m_open = Run{full.addr, full.count, full.wide, m_openNext, 0};
            m_openNotExecuted = 0;
        }
        const std::uint64_t n = std::min(times, kMaxRepeats - m_open.repeats);
        m_open.repeats += n;
        m_openNext += n * m_open.count;
        times -= n;
    }
}

void SimTrace::PutOpenRun()
{
    PutOpen();
}

void SimTrace::SpreadBlockCount(BlockCount& slot)
{
    if (slot.runs == 0)
        return;
    for (std::uint32_t i = 0; i < slot.count; ++i) {
        const bool last = i + 1 == slot.count;
        // With addr 0x100, count 3, wide binary 01, runs 10 and lastNotExecuted 4, the addresses
        // are 0x100, 0x104 and 0x106. Each gets 10 runs; only the last instruction of a block can
        // carry the 4.
        const std::uint64_t a = slot.addr + OffsetInRun(slot.wide, i);
        // Totals were counted as the runs came.
        Count(a, !(last && slot.lastNotExecuted > 0), slot.runs, slot.lastNotExecuted);
    }
    // The slot keeps its block, so that block can go on counting, and settling again adds nothing
    // twice.
    slot.runs = 0;
    slot.lastNotExecuted = 0;
}

void SimTrace::SettleCounts()
{
    for (std::size_t i = 0; i < kBlockCountSlots; ++i)
        SpreadBlockCount(m_blockCounts[i]);
}

void SimTrace::ApplyEvent(std::uint64_t addr)
{
    const auto it = m_events.find(addr);
    if (it == m_events.end())
        return;
    if (it->second == TRAXO_STRACE_EVENT_OP_STOP)
        CloseGate();
    else
        m_gateOpen = true;
}

void SimTrace::CloseGate()
{
    // Only notes the gap; the marker is written when recording resumes. A stop with the gate
    // already closed, or before anything was written, leaves no marker.
    if (m_gateOpen && m_written > 0)
        m_gapPending = true;
    m_gateOpen = false;
}

bool SimTrace::HasStartEvents() const
{
    return std::any_of(m_eventList.begin(), m_eventList.end(),
        [](const Event& e) { return e.op == TRAXO_STRACE_EVENT_OP_START; });
}

std::uint64_t SimTrace::Held() const
{
    // The ring has room for this many runs, and each holds at least one instruction, so the newest
    // instructions up to this number are there.
    return m_runs ? std::min<std::uint64_t>(m_written, TRAXO_STRACE_BUFFER_ENTRIES) : 0;
}

bool SimTrace::RestartPending() const
{
    // Anything written since the series began makes the next read start over at the newest
    // instruction.
    return !m_seriesValid || m_seriesAt != m_written;
}

std::uint32_t SimTrace::Read(std::uint32_t* addrs, std::uint32_t count, TRAXO_STRACE_TIMESTAMP_INFO* stamps)
{
    if (RestartPending()) {
        m_seriesValid = true;
        m_seriesAt = m_written;
        m_seriesPos = 0;
        // With nothing written this wraps, but Held is then zero and the function returns before
        // using it.
        m_seriesRun = m_runsWritten - 1;
        m_seriesInRun = 0;
    }
    const std::uint64_t held = Held();
    if (m_seriesPos >= held || !m_runs)
        return 0;
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, held - m_seriesPos));
    // Newest first: each run from its last instruction back.
    for (std::uint32_t i = 0; i < n; ++i) {
        const RingEntry& run = m_runs[m_seriesRun & kRingMask];
        // The low 7 bits hold the instructions per repeat, the rest the repeats. For 5
        // instructions and 3 repeats, length is 15; the first index is 14, which is instruction 14
        // % 5 = 4 of the block, at cycle run.cycle + 14.
        const std::uint32_t runCount = run.shape & 0x7Fu;
        const std::uint64_t length = std::uint64_t(runCount) * (run.shape >> 7);
        const std::uint64_t index = length - 1 - m_seriesInRun;
        addrs[i] = run.addr + OffsetInRun(run.wide, static_cast<std::uint32_t>(index % runCount));
        if (stamps) {
            stamps[i].Timestamp = run.cycle + index;
            // Counted within this read, as the reader appends each read's
            // stamps behind what it holds already.
            stamps[i].InstIndex = i;
            stamps[i].Reserved = 0;
        }
        if (++m_seriesInRun == length) {
            --m_seriesRun;
            m_seriesInRun = 0;
        }
    }
    m_seriesPos += n;
    return n;
}

bool SimTrace::Statistics(TRAXO_STRACE_INST_STAT* items, std::uint64_t addr, std::uint32_t count, std::uint32_t kinds) const
{
    const bool fetched = (kinds & TRAXO_STRACE_STAT_FETCHED) != 0;
    const bool notExecuted = (kinds & TRAXO_STRACE_STAT_NOT_EXECUTED) != 0;
    if (!fetched && !notExecuted)
        return false;
    const std::uint32_t lists = (fetched && notExecuted) ? 2 : 1;
    // Each list needs room for at least one address and its total.
    if (count < 2 * lists || (addr & 1u))
        return false;
    // Each list ends with its total. With both kinds and count 10, items 0 to 3 are fetched
    // counts, 4 their total, 5 to 8 the not executed counts and 9 their total.
    const std::uint64_t slots = count / lists - 1;
    std::uint32_t at = 0;
    for (int list = 0; list < 2; ++list) {
        const bool isFetched = list == 0;
        if ((isFetched && !fetched) || (!isFetched && !notExecuted))
            continue;
        for (std::uint64_t i = 0; i < slots;) {
            const std::uint64_t a = addr + 2 * i;
            // Whole pages at a time: most of a large range is untouched.
            const std::uint64_t inPage = std::min<std::uint64_t>(slots - i, kSlots - ((a >> 1) & (kSlots - 1)));
            const auto it = m_pages.find(a >> kPageBits);
            for (std::uint64_t k = 0; k < inPage; ++k) {
                std::uint64_t v = 0;
                if (it != m_pages.end() && a <= 0xFFFFFFFFu) {
                    const std::uint64_t slot = ((a >> 1) & (kSlots - 1)) + k;
                    v = isFetched ? it->second->fetched[slot] : it->second->notExecuted[slot];
                }
                items[at++].Cnt = v;
            }
            i += inPage;
        }
        // The totals cover the whole trace, not just the range asked for.
        items[at++].Cnt = isFetched ? TotalFetched() : m_totalNotExecuted;
    }
    return true;
}

void SimTrace::Info(TRAXO_STRACE_INFO& info) const
{
    info.Running = m_running ? 1 : 0;
    info.Restart = RestartPending() ? 1 : 0;
    info.Capacity = TRAXO_STRACE_BUFFER_ENTRIES;
    info.NumEntries = Held();
    // If the next read will start over, everything held counts as unread.
    const std::uint64_t pos = RestartPending() ? 0 : m_seriesPos;
    info.NumUnread = info.NumEntries > pos ? info.NumEntries - pos : 0;
    info.TotalFetched = TotalFetched();
    info.TotalNotExecuted = m_totalNotExecuted;
    info.NumLost = m_written - Held();
}

int SimTrace::AddEvent(std::uint8_t op, std::uint64_t addr, std::uint32_t& handle)
{
    if (op != TRAXO_STRACE_EVENT_OP_START && op != TRAXO_STRACE_EVENT_OP_STOP)
        return -1;
    for (Event& e : m_eventList) {
        if (e.addr == addr) {
            // One event per address: the newest operation holds.
            e.op = op;
            // The list and the map must change together: ApplyEvent looks in the map,
            // HasStartEvents in the list. Replacing an operation keeps the handle and works even
            // when the list is full.
            m_events[addr] = op;
            handle = e.handle;
            return 0;
        }
    }
    if (m_eventList.size() >= TRAXO_STRACE_MAX_EVENTS)
        return -1;
    handle = m_nextEventHandle++;
    m_eventList.push_back(Event{handle, op, addr});
    // The gate is left as it is, so a start event added to a running trace does not close it.
    m_events[addr] = op;
    return 0;
}

int SimTrace::RemoveEvent(std::uint32_t handle)
{
    const auto it = std::find_if(m_eventList.begin(), m_eventList.end(), [handle](const Event& e) { return e.handle == handle; });
    if (it == m_eventList.end())
        return -1;
    // Must come before the list entry goes, as the address is read from it.
    m_events.erase(it->addr);
    m_eventList.erase(it);
    // Without start events nothing would open a closed trace again.
    if (!HasStartEvents())
        m_gateOpen = true;
    return 0;
}

void SimTrace::RemoveEvents()
{
    m_eventList.clear();
    m_events.clear();
    m_gateOpen = true;
}

} // namespace traxo
