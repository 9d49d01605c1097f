#include "platform/probe/SimTarget.h"

#include "platform/probe/BreakpointInfo.h"
#include "platform/probe/SimTargetPause.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace traxo {

namespace {

constexpr std::uint64_t kNoAddress = ~std::uint64_t(0);
// An address no program reaches: slices end only by request or by a stop.
constexpr std::uint64_t kSliceUntil = 0xFFFFFFFEu;
constexpr std::uint64_t kSystemBase = 0xE0000000u;
constexpr std::uint64_t kSystemEnd = 0xE0100000u;
// A breakpoint's hook also covers the instructions after it: the CPU
// ignores a stop inside a Thumb IT block (at most four instructions of at
// most four bytes), and only a hook after the block can ask again.
constexpr std::uint64_t kBreakpointReach = 16;

bool Contains(const std::vector<MemoryArea>& areas, std::uint64_t addr, std::uint64_t& end)
{
    for (const MemoryArea& a : areas) {
        if (addr >= a.addr && addr < std::uint64_t(a.addr) + a.size) {
            end = std::uint64_t(a.addr) + a.size;
            return true;
        }
    }
    return false;
}

// The probe's own reads inside a slice (code, samples) are not the CPU's.
class OwnAccesses {
public:
    explicit OwnAccesses(bool& cpuAccesses)
        : m_cpuAccesses(cpuAccesses)
        , m_was(cpuAccesses)
    {
        cpuAccesses = false;
    }
    ~OwnAccesses() { m_cpuAccesses = m_was; }
    OwnAccesses(const OwnAccesses&) = delete;
    OwnAccesses& operator=(const OwnAccesses&) = delete;

private:
    bool& m_cpuAccesses;
    bool m_was;
};

} // namespace

SimTarget::SimTarget(const ProbeDevice& device)
    : m_device(device)
    , m_arch(SimArch::Create(device))
{
    if (!m_arch) {
        m_createError = "the simulated target has no model of this core";
        return;
    }
    m_uc = m_arch->OpenCpu(m_createError);
    if (!m_uc)
        return;
    bool ok = true;
    for (const MemoryArea& a : device.flash)
        ok = ok && uc_mem_map(m_uc, a.addr, a.size, UC_PROT_READ | UC_PROT_EXEC) == UC_ERR_OK;
    for (const MemoryArea& a : device.ram)
        ok = ok && uc_mem_map(m_uc, a.addr, a.size, UC_PROT_ALL) == UC_ERR_OK;
    ok = ok && m_arch->MapSystemRegisters(m_uc);
    ok = ok && uc_hook_add(m_uc, &m_blockHook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&SimTarget::OnBlock), this, 1, 0) == UC_ERR_OK;
    m_blockCallback = &SimTarget::OnBlock;
    ok = ok && uc_hook_add(m_uc, &m_interruptHook, UC_HOOK_INTR, reinterpret_cast<void*>(&SimTarget::OnInterrupt), this, 1, 0) == UC_ERR_OK;
    ok = ok && uc_hook_add(m_uc, &m_invalidMemoryHook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&SimTarget::OnInvalidMemory), this, 1, 0) == UC_ERR_OK;
    ok = ok && EraseAndClear();
    if (ok)
        m_watchPages = std::make_unique<SimWatchPages>(m_uc, &SimTarget::OnPageAccess, this);
    if (!ok) {
        m_createError = "cannot set up the memory of the simulated target";
        uc_close(m_uc);
        m_uc = nullptr;
        return;
    }
    m_arch->isHalted = [this] { return !m_running; };
    m_arch->isSleeping = [this] { return m_running && m_waitingForInterrupt; };
    m_arch->onSystemReset = [this] {
        m_resetRequested = true;
        RequestStop();
    };
    m_arch->onStimulusWrite = [this](unsigned port, std::uint32_t value, unsigned size) { m_swo.Stimulus(port, value, size); };
    m_arch->accessCycle = [this](std::uint8_t shape) { return AccessCycle(shape); };
    m_arch->onExceptionPended = [this] {
        // Inside a slice: looked at before the next block. Between slices
        // (a debugger's write): a sleeping core wakes to look.
        m_exceptionDue = 0;
        m_attentionAt.store(0, std::memory_order_relaxed);
        if (!m_inSlice)
            m_waitingForInterrupt = false;
    };
    m_code = std::make_unique<SimCodeCache>(*m_arch);
    m_sampler = std::make_unique<SimSampler>(device.coreClockHz);
    m_sampleRead = [this](std::uint64_t addr, std::uint8_t* data, std::uint32_t count) {
        if (StreamAccess(addr, data, count, false, nullptr))
            return;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (!StreamAccess(addr + i, data + i, 1, false, nullptr))
                data[i] = 0;
        }
    };
    m_arch->Reset(m_uc);
    m_worker = std::thread([this] { WorkerMain(); });
}

SimTarget::~SimTarget()
{
    if (m_worker.joinable()) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_quit = true;
            RequestStop();
            m_cv.wait(lock, [this] { return !m_inSlice; });
            m_cv.notify_all();
        }
        m_worker.join();
    }
    if (m_uc)
        uc_close(m_uc);
}

bool SimTarget::EraseAndClear()
{
    std::vector<std::uint8_t> fill(64 * 1024);
    auto fillAreas = [&](const std::vector<MemoryArea>& areas, std::uint8_t value) {
        std::fill(fill.begin(), fill.end(), value);
        for (const MemoryArea& a : areas) {
            for (std::uint64_t off = 0; off < a.size; off += fill.size()) {
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(fill.size(), a.size - off));
                if (uc_mem_write(m_uc, a.addr + off, fill.data(), n) != UC_ERR_OK)
                    return false;
            }
        }
        return true;
    };
    return fillAreas(m_device.flash, 0xFF) && fillAreas(m_device.ram, 0x00);
}

// ---------------------------------------------------------------------------
// Worker

bool SimTarget::CanRun() const
{
    if (!m_attached || m_pauseRequests > 0)
        return false;
    return m_stepRequested || (m_running && !m_waitingForInterrupt);
}

void SimTarget::WorkerMain()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [this] { return m_quit || CanRun(); });
        if (m_quit)
            return;
        // A pending exception comes before the next instruction; a step
        // ends at the handler's first.
        if (TakeReadyException() && m_stepRequested) {
            EnterHalt(TRAXO_HALT_REASON_STEP, m_arch->Pc(m_uc), 0);
            m_stepRequested = false;
            m_cv.notify_all();
            continue;
        }
        PrepareSlice();
        if (m_hooksDeleted)
            DropDeletedHooks();
        const std::uint64_t start = m_arch->StartAddress(m_arch->Pc(m_uc));
        m_inSlice = true;
        ++m_slicesStarted;
        m_cv.notify_all();
        m_cpuAccesses = true;
        lock.unlock();
        const uc_err err = uc_emu_start(m_uc, start, kSliceUntil, 0, 0);
        lock.lock();
        m_cpuAccesses = false;
        m_inSlice = false;
        FinishSlice(err);
        m_cv.notify_all();
    }
}

void SimTarget::RequestStop()
{
    // Seen by the block hook through the one value it compares on every
    // block; the order of the two stores pairs with WatchFor.
    m_stopRequest.store(true);
    m_attentionAt.store(0);
}

void SimTarget::WatchFor(std::uint64_t due)
{
    m_attentionAt.store(due);
    // A stop asked for between the hook's look and this store is kept.
    if (m_stopRequest.load() || m_pending.set || m_traceModeChange)
        m_attentionAt.store(0, std::memory_order_relaxed);
}

bool SimTarget::Attend(uc_engine* uc, std::uint64_t block)
{
    // Stops requested from outside take effect here, at the start of a
    // block, and nowhere else: Unicorn puts the PC back to the start of the
    // block when it leaves one part-way on a stop, so a stop anywhere else
    // would run the first instructions of the block twice.
    // A halt still pending here was asked for inside an IT block that
    // branched away.
    const OwnAccesses own(m_cpuAccesses);
    if (m_stopRequest.load(std::memory_order_relaxed) || m_pending.set || m_traceModeChange) {
        // Nothing of this block ran, and the one before ran whole: the
        // slice has nothing to take back (even when the two are one block).
        StopBefore(uc, block);
        return true;
    }
    // Samples see memory as the previous block left it.
    if (m_cycles >= m_sampleDue) {
        m_sampler->Advance(m_cycles, m_memoryAccesses, m_sampleRead);
        m_sampleDue = m_sampler->NextDue();
    }
    if (m_cycles >= m_exceptionDue) {
        if (m_arch->ExceptionReady(uc, m_cycles)) {
            // Taken between slices, before this block.
            StopBefore(uc, block);
            return true;
        }
        m_exceptionDue = m_arch->NextEventDue();
    }
    if (m_judgeEvery && m_cycles - m_traceStretchStart >= m_traceStretchLength) {
        JudgeTraceStretch();
        if (m_traceModeChange) {
            StopBefore(uc, block);
            return true;
        }
    }
    WatchFor(AttentionDue());
    return false;
}

// The block hooks run for every block the CPU enters: each mode has its
// own, so that a plain run only counts the block and compares one value.
void SimTarget::OnBlock(uc_engine* uc, std::uint64_t addr, std::uint32_t size, void* self)
{
    auto* t = static_cast<SimTarget*>(self);
    const std::uint64_t key = SimCodeCache::BlockKey(addr, size);
    // A loop of one block first: its counts are at hand, no look-up in the
    // table of blocks (the code cache changes only between slices, which
    // forget the block counted last).
    if (key == t->m_chargedKey && t->m_cycles < t->m_attentionAt.load(std::memory_order_relaxed)) [[likely]] {
        t->m_cycles += t->m_chargedInstructions;
        t->m_memoryAccesses += t->m_chargedAccesses;
        return;
    }
    const SimCodeCache::Block* b = t->m_code->Known(key);
    if (b && t->m_cycles < t->m_attentionAt.load(std::memory_order_relaxed)) [[likely]] {
        t->Charge(*b, key);
        return;
    }
    EnterBlock(t, uc, addr, size);
}

void SimTarget::EnterBlock(SimTarget* t, uc_engine* uc, std::uint64_t addr, std::uint32_t size)
{
    if (t->m_cycles >= t->m_attentionAt.load(std::memory_order_relaxed) && t->Attend(uc, addr))
        return;
    const OwnAccesses own(t->m_cpuAccesses);
    t->Charge(t->m_code->BlockAt(uc, addr, size), SimCodeCache::BlockKey(addr, size));
}

void SimTarget::OnTraceBlock(uc_engine* uc, std::uint64_t addr, std::uint32_t size, void* self)
{
    // Tight loops first: the block again, straight after itself.
    auto* t = static_cast<SimTarget*>(self);
    const std::uint64_t key = SimCodeCache::BlockKey(addr, size);
    if (key == t->m_repeatKey && t->m_cycles < t->m_attentionAt.load(std::memory_order_relaxed)) [[likely]] {
        t->m_cycles += t->m_chargedInstructions;
        t->m_memoryAccesses += t->m_chargedAccesses;
        return;
    }
    OtherTraceBlock(uc, addr, size, self);
}

void SimTarget::OtherTraceBlock(uc_engine* uc, std::uint64_t addr, std::uint32_t size, void* self)
{
    auto* t = static_cast<SimTarget*>(self);
    const std::uint64_t key = SimCodeCache::BlockKey(addr, size);
    if (t->m_repeatKey != kNoRepeat)
        t->EndRepeats();
    // The usual case, as in OnBlock: a block known in this mode, recorded
    // whole, no stop or sample due; the block before ran whole.
    SimCodeCache::Block* b = t->m_code->Found(key);
    if (b && b->traceStamp == t->m_traceStamp && t->m_cycles < t->m_attentionAt.load(std::memory_order_relaxed)) [[likely]] {
        if (!b->traceExplicit) {
            if (t->m_blockTrace.RecordWholeQuick(addr)) {
                t->m_blockTrace.BeginWhole(addr, size, t->m_cycles, *b);
                t->Charge(*b, key);
                t->m_traceNeedy += b->traceNeedy;
                if (t->m_blockTrace.Repeatable()) {
                    t->m_repeatKey = key;
                    t->m_repeatFrom = t->m_cycles;
                    t->m_repeatNeedy = b->traceNeedy;
                }
                return;
            }
        } else if (!t->m_blockTrace.OpenWhole()) {
            // One the per-instruction hook sees, after another.
            const OwnAccesses own(t->m_cpuAccesses);
            t->m_blockTrace.Record(*t->m_arch, SimBlockTrace::kWholeBlock, addr);
            t->BeginHooked(uc, addr, size, *b);
            return;
        }
    }
    EnterTraceBlock(t, uc, addr, size);
}

void SimTarget::BeginHooked(uc_engine* uc, std::uint64_t addr, std::uint32_t size, const SimCodeCache::Block& b)
{
    m_blockTrace.Begin(uc, *m_code, m_trace, addr, size, m_cycles, b);
    NoteHooked(b);
    Charge(b, SimCodeCache::BlockKey(addr, size));
}

void SimTarget::NoteHooked(const SimCodeCache::Block& b)
{
    m_traceNeedy += HookNeedy(b);
    m_watchNeedyInRanges += b.watchNeedy;
    if (m_cycles - m_traceStretchStart >= m_traceStretchLength) [[unlikely]]
        JudgeTraceStretch();
}

void SimTarget::OnWatchBlock(uc_engine* uc, std::uint64_t addr, std::uint32_t size, void* self)
{
    // As OnTraceBlock: a block known in this mode, no stop, hit or sample
    // due. A matched access sets the attention due at once.
    auto* t = static_cast<SimTarget*>(self);
    const std::uint64_t key = SimCodeCache::BlockKey(addr, size);
    // A loop of one block run whole, as in OnBlock.
    if (key == t->m_chargedKey && t->m_wholeBlock && t->m_cycles < t->m_attentionAt.load(std::memory_order_relaxed)) [[likely]] {
        t->m_cycles += t->m_chargedInstructions;
        t->m_memoryAccesses += t->m_chargedAccesses;
        return;
    }
    const SimCodeCache::Block* b = t->m_code->Known(key);
    if (b && b->traceStamp == t->m_traceStamp && t->m_cycles < t->m_attentionAt.load(std::memory_order_relaxed)) [[likely]] {
        if (!b->traceExplicit) {
            t->m_wholeBlock = b;
        } else {
            t->m_wholeBlock = nullptr;
            t->NoteHooked(*b);
        }
        t->Charge(*b, key);
        return;
    }
    EnterWatchBlock(t, uc, addr, size);
}

void SimTarget::OnWatchEveryBlock(uc_engine* uc, std::uint64_t addr, std::uint32_t size, void* self)
{
    auto* t = static_cast<SimTarget*>(self);
    const std::uint64_t key = SimCodeCache::BlockKey(addr, size);
    const SimCodeCache::Block* b = t->m_code->Known(key);
    if (b && t->m_cycles < t->m_attentionAt.load(std::memory_order_relaxed)) [[likely]] {
        t->m_traceNeedy += b->watchNeedy;
        t->Charge(*b, key);
        return;
    }
    EnterBlock(t, uc, addr, size);
    if (t->m_chargedKey == key)
        t->m_traceNeedy += t->m_code->Known(key)->watchNeedy;
}

void SimTarget::EnterWatchBlock(SimTarget* t, uc_engine* uc, std::uint64_t addr, std::uint32_t size)
{
    const OwnAccesses own(t->m_cpuAccesses);
    t->m_wholeBlock = nullptr;
    // An access matched in the last instruction of a block the hook saw:
    // the halt comes before this block, as the hook would have it.
    if (t->m_dataHit && !t->m_pending.set) {
        t->Pend(TRAXO_HALT_REASON_DATA_EVENT, t->m_dataHitAddr, t->m_dataHitHandle);
        t->StopBefore(uc, addr);
        return;
    }
    if (t->m_cycles >= t->m_attentionAt.load(std::memory_order_relaxed) && t->Attend(uc, addr))
        return;
    SimCodeCache::Block& b = t->m_code->BlockAt(uc, addr, size);
    if (b.traceStamp != t->m_traceStamp && !t->LookAtTraceBlock(uc, b, addr, size))
        return;
    if (!b.traceExplicit)
        t->m_wholeBlock = &b;
    else
        t->NoteHooked(b);
    t->Charge(b, SimCodeCache::BlockKey(addr, size));
}

void SimTarget::EnterTraceBlock(SimTarget* t, uc_engine* uc, std::uint64_t addr, std::uint32_t size)
{
    const OwnAccesses own(t->m_cpuAccesses);
    t->m_blockTrace.Record(*t->m_arch, SimBlockTrace::kWholeBlock, addr);
    if (t->m_cycles >= t->m_attentionAt.load(std::memory_order_relaxed)) [[unlikely]] {
        if (t->Attend(uc, addr))
            return;
    }
    SimCodeCache::Block& b = t->m_code->BlockAt(uc, addr, size);
    if (b.traceStamp != t->m_traceStamp) [[unlikely]] {
        if (!t->LookAtTraceBlock(uc, b, addr, size))
            return;
    }
    if (b.traceExplicit) {
        t->BeginHooked(uc, addr, size, b);
        return;
    }
    t->m_blockTrace.Use(uc, *t->m_code, t->m_trace);
    t->m_blockTrace.BeginWhole(addr, size, t->m_cycles, b);
    t->Charge(b, SimCodeCache::BlockKey(addr, size));
    t->m_traceNeedy += b.traceNeedy;
}

bool SimTarget::LookAtTraceBlock(uc_engine* uc, SimCodeCache::Block& b, std::uint64_t addr, std::uint32_t size)
{
    const std::uint64_t end = addr + size;
    bool seen = !m_traceRanged;
    for (const TraceRange& r : m_traceRanges)
        seen = seen || (addr >= r.begin && end <= r.end);
    // The block alone does not tell which of its instructions ran in an IT
    // block, nor which of two accesses of one shape faulted: the per-instruction hook has
    // to see it, from the next slice on, in a block translated afresh.
    if (!seen && NeedsHook(b)) {
        m_traceNeedy += b.instructions;
        m_watchNeedyInRanges += b.instructions;
        m_coverBegin = addr;
        m_coverEnd = end;
        StopBefore(uc, addr);
        return false;
    }
    b.traceStamp = m_traceStamp;
    // The trace alone records a block whole even where its hook sees every
    // instruction (which then only returns), but for an IT block: the hook
    // leaves the PC at each instruction, which tells the one that faulted.
    // Its cost counts as NoteHooked counts it.
    const bool traceAlone = m_blockTracing && !m_watching;
    b.traceExplicit = seen && (!traceAlone || b.itBlock);
    b.traceNeedy = !seen || b.traceExplicit ? 0 : HookNeedy(b);
    return true;
}

std::uint64_t SimTarget::LastInWholeBlock(uc_err err, const SimCodeCache::Block& b, std::uint64_t start) const
{
    // Without a code hook the CPU reports the block's start after an access
    // faults: the block's instruction that accesses memory in the shape of
    // the fault is the one. Where shapes do not tell, the trace's hook saw
    // the block and left the PC at the instruction. After other traps the
    // CPU reports the instruction, or the next.
    const std::uint64_t last = start + b.lastOffset;
    if (!m_interruptSeen) {
        switch (err) {
        case UC_ERR_READ_UNMAPPED:
        case UC_ERR_WRITE_UNMAPPED:
        case UC_ERR_READ_PROT:
        case UC_ERR_WRITE_PROT:
        case UC_ERR_READ_UNALIGNED:
        case UC_ERR_WRITE_UNALIGNED:
        {
            const int offset = b.AccessOffset(m_faultShape);
            if (offset >= 0)
                return start + static_cast<std::uint64_t>(offset);
            break;
        }
        case UC_ERR_FETCH_UNMAPPED:
        case UC_ERR_FETCH_PROT:
        case UC_ERR_FETCH_UNALIGNED:
            return last;
        default:
            break;
        }
    }
    const std::uint64_t pc = m_arch->Pc(m_uc);
    return pc >= start && pc <= last ? pc : last;
}

void SimTarget::JudgeTraceStretch()
{
    // Where most of what runs needs the per-instruction hook anyway, one
    // hook over all code costs less: Unicorn calls a single code hook
    // straight from the translated code, and several through a dispatcher
    // that looks at each one's range. Judged over stretches of some million
    // instructions, with room between the two ways so that a program does
    // not flip between them; the slice ends at the next block to change.
    const std::uint64_t ran = m_cycles - m_traceStretchStart;
    bool everything = m_traceNeedy * 8 >= ran ? true : m_traceNeedy * 20 <= ran ? false : m_traceEverything;
    // Data events under ranges count all that runs in them, the code the
    // joined ranges take in between too; over all code only what needs the
    // hook counts. Code with little of the latter (a state machine's short
    // blocks) went over to all code and straight back at every stretch,
    // each time with all code translated afresh: it goes over only when
    // what needs the hook would keep it there.
    if (m_watchBlocks && m_traceRanged && m_watchNeedyInRanges * 20 <= ran)
        everything = false;
    m_traceStretchStart = m_cycles;
    m_traceStretchLength = kTraceStretch;
    m_traceNeedy = 0;
    m_watchNeedyInRanges = 0;
    if (everything == m_traceEverything)
        return;
    m_traceEverything = everything;
    m_traceModeChange = true;
    m_attentionAt.store(0, std::memory_order_relaxed);
}

void SimTarget::UpdateTraceRanges(bool ranged, CodeCallback callback)
{
    // The ranges the other hook covered say nothing of what this one needs.
    if (ranged && callback != m_rangeCallback) {
        UpdateTraceRanges(false, callback);
        m_rangeCallback = callback;
    }
    if (!ranged) {
        for (TraceRange& r : m_traceRanges) {
            DeleteHook(r.hook);
            InvalidateCode(r.begin, r.end);
        }
        m_traceRanges.clear();
        m_coverBegin = kNoAddress;
        if (m_traceRanged) {
            m_traceRanged = false;
            ++m_traceStamp;
        }
        return;
    }
    if (!m_traceRanged) {
        m_traceRanged = true;
        ++m_traceStamp;
    }
    if (m_coverBegin == kNoAddress)
        return;
    // Ranges that meet or lie close become one; past a few, the two closest
    // do: Unicorn looks at every code hook's range on every hooked
    // instruction.
    static constexpr std::uint64_t kJoinGap = 64;
    static constexpr std::size_t kMaxTraceRanges = 8;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (const TraceRange& r : m_traceRanges)
        ranges.emplace_back(r.begin, r.end);
    ranges.emplace_back(m_coverBegin, m_coverEnd);
    m_coverBegin = kNoAddress;
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> joined;
    for (const auto& r : ranges) {
        if (!joined.empty() && r.first <= joined.back().second + kJoinGap)
            joined.back().second = std::max(joined.back().second, r.second);
        else
            joined.push_back(r);
    }
    while (joined.size() > kMaxTraceRanges) {
        std::size_t closest = 0;
        for (std::size_t i = 1; i + 1 < joined.size(); ++i) {
            if (joined[i + 1].first - joined[i].second < joined[closest + 1].first - joined[closest].second)
                closest = i;
        }
        joined[closest].second = std::max(joined[closest].second, joined[closest + 1].second);
        joined.erase(joined.begin() + std::ptrdiff_t(closest) + 1);
    }
    for (TraceRange& r : m_traceRanges)
        DeleteHook(r.hook);
    m_traceRanges.clear();
    for (const auto& [begin, end] : joined) {
        TraceRange r{begin, end, 0};
        if (uc_hook_add(m_uc, &r.hook, UC_HOOK_CODE, reinterpret_cast<void*>(callback), this, begin, end - 1) != UC_ERR_OK) {
            // Without it the trace cannot tell what ran: the hook sees
            // every instruction instead.
            m_traceRangesFailed = true;
            UpdateTraceRanges(false, callback);
            return;
        }
        m_traceRanges.push_back(r);
        // Blocks translated before carry no calls of the hook.
        InvalidateCode(begin, end);
    }
    ++m_traceStamp;
}

void SimTarget::OnPreciseBlock(uc_engine* uc, std::uint64_t addr, std::uint32_t, void* self)
{
    // The per-instruction hook counts; this one only stops and samples.
    auto* t = static_cast<SimTarget*>(self);
    if (t->m_cycles >= t->m_attentionAt.load(std::memory_order_relaxed)) [[unlikely]]
        t->Attend(uc, addr);
}

void SimTarget::StopBefore(uc_engine* uc, std::uint64_t block)
{
    m_chargedKey = 0;
    // Unicorn leaves the PC where it last wrote it, which for a block
    // entered straight from the one before is that block's start.
    m_stoppedBefore = block;
    uc_emu_stop(uc);
}

void SimTarget::PrepareSlice()
{
    m_stopRequest.store(false, std::memory_order_relaxed);
    m_traceModeChange = false;
    UpdatePreciseHook();
    m_pending = PendingHalt();
    m_stoppedBefore = kNoAddress;
    m_dataHit = false;
    m_wholeBlock = nullptr;
    m_wholeHit = false;
    m_interruptSeen = false;
    m_faultAddrValid = false;
    m_faultShape = 0;
    m_lastInstruction = kNoAddress;
    m_chargedKey = 0;
    m_repeatKey = kNoRepeat;
    m_sampleDue = m_sampler->NextDue();
    m_exceptionDue = m_arch->NextEventDue();
    m_attentionAt.store(AttentionDue(), std::memory_order_relaxed);
    m_blockTrace.Drop();
}

void SimTarget::FinishSlice(uc_err err)
{
    if (m_repeatKey != kNoRepeat)
        EndRepeats();
    // A fetch from a page taken out of RAM for a data event: the CPU ends
    // its blocks at a page's edge, so nothing of the block there ran; the
    // page goes back and the next slice runs the block.
    const bool refetch = err == UC_ERR_FETCH_PROT && m_faultAddrValid && ReturnCodePage(m_faultAddr);
    if (refetch)
        err = UC_ERR_OK;
    if (m_stoppedBefore != kNoAddress && err == UC_ERR_OK && !m_interruptSeen)
        m_arch->SetPc(m_uc, m_stoppedBefore);
    const bool stepping = m_stepRequested;
    // A slice that ended inside a block counted at its start gives back the
    // instructions from the one it stopped at.
    const bool pendingStop = m_pending.set
        && (m_pending.reason == TRAXO_HALT_REASON_CODE_BP || m_pending.reason == TRAXO_HALT_REASON_DATA_EVENT);
    const bool trapped = err != UC_ERR_OK || m_interruptSeen;
    if (m_blockTracing)
        m_lastInstruction = m_blockTrace.OpenWhole() ? LastInWholeBlock(err, *m_blockTrace.WholeBlock(), m_blockTrace.WholeStart()) : m_blockTrace.LastExecuted();
    else if (m_wholeBlock && BlockCharged())
        m_lastInstruction = LastInWholeBlock(err, *m_wholeBlock, ChargedStart());
    if (m_wholeHit && err == UC_ERR_OK && !m_interruptSeen && !m_pending.set && BlockCharged()) {
        // A matched access in a block run without the per-instruction hook
        // stopped the CPU as it was before the accessing instruction, the
        // block's one of the access's shape: that runs again, matched
        // again, under the hook.
        const int told = m_wholeBlock->AccessOffset(m_wholeHitShape);
        const int offset = told >= 0 ? told : m_wholeBlock->memoryOffset;
        const std::uint64_t again = ChargedStart() + static_cast<std::uint64_t>(offset);
        m_cycles -= std::min<std::uint64_t>(m_code->CountInstructions(m_uc, again, ChargedEnd()), m_cycles);
        m_memoryAccesses -= std::min<std::uint64_t>(m_wholeBlock->AccessesFrom(offset), m_memoryAccesses);
        m_arch->SetPc(m_uc, again);
        m_chargedKey = 0;
    }
    const bool covering = m_coverBegin != kNoAddress || m_traceModeChange;
    // What notes the instruction the CPU began last (m_lastInstruction).
    const bool notesLast = m_lightHook || m_blockTracing || m_watchBlocks;
    // The trace records what the slice counts.
    std::uint64_t traceEnd = SimBlockTrace::kWholeBlock;
    if (BlockCharged() && (pendingStop || trapped) && !m_resetRequested) {
        std::uint64_t pc = m_arch->Pc(m_uc);
        // The watch hook knows the instruction that faulted; it counts, as
        // it does with the per-instruction hook. A break instruction does
        // not, and the CPU reports its address.
        bool countLast = false;
        if (notesLast && trapped && !m_pending.set && m_lastInstruction != kNoAddress) {
            const SimStop stop = m_interruptSeen ? m_arch->ClassifyException(m_lastInterrupt) : m_arch->ClassifyError(m_uc, err);
            if (stop != SimStop::BreakInsn) {
                pc = m_lastInstruction;
                countLast = true;
            }
        }
        if (pc >= ChargedStart() && pc < ChargedEnd()) {
            std::uint32_t back = m_code->CountInstructions(m_uc, pc, ChargedEnd());
            if (countLast && back > 0)
                --back;
            m_cycles -= std::min<std::uint64_t>(back, m_cycles);
            traceEnd = countLast ? pc + std::max<std::uint8_t>(m_code->At(m_uc, pc).length, 1) : pc;
        }
    }
    if (m_blockTracing) {
        m_blockTrace.Record(*m_arch, traceEnd);
        m_blockTrace.Flush(m_trace);
    }
    m_chargedKey = 0;
    if (m_resetRequested) {
        ApplyRequestedReset();
        m_stepRequested = false;
        if (stepping && m_running)
            EnterHalt(TRAXO_HALT_REASON_RESET, m_arch->Pc(m_uc), 0);
        return;
    }
    if (m_pending.set) {
        EnterHalt(m_pending.reason, m_pending.addr, m_pending.handle);
    } else if ((err != UC_ERR_OK || m_interruptSeen) && m_arch->HandleTrap(m_uc, m_interruptSeen, m_lastInterrupt)) {
        // The core entered an exception handler or returned from one (and
        // maybe went on into one pending); a step ends at the handler's
        // first instruction or back where the exception came.
        TakeReadyException();
        if (stepping)
            EnterHalt(TRAXO_HALT_REASON_STEP, m_arch->Pc(m_uc), 0);
    } else if (err != UC_ERR_OK || m_interruptSeen) {
        const SimStop stop = m_interruptSeen ? m_arch->ClassifyException(m_lastInterrupt) : m_arch->ClassifyError(m_uc, err);
        const std::uint64_t pc = m_arch->Pc(m_uc);
        if (stop == SimStop::BreakInsn) {
            EnterHalt(TRAXO_HALT_REASON_BKPT_INSN, pc, 0);
        } else {
            // Only the per-instruction hook knows the faulting instruction
            // exactly; otherwise the CPU reports the start of its block.
            if ((m_preciseHook || notesLast) && m_lastInstruction != kNoAddress)
                m_arch->SetPc(m_uc, m_lastInstruction);
            EnterHalt(TRAXO_HALT_REASON_FAULT, m_faultAddrValid ? m_faultAddr : m_arch->Pc(m_uc), 0);
        }
    } else if (m_dataHit) {
        EnterHalt(TRAXO_HALT_REASON_DATA_EVENT, m_dataHitAddr, m_dataHitHandle);
    } else if (TakeReadyException()) {
        if (stepping)
            EnterHalt(TRAXO_HALT_REASON_STEP, m_arch->Pc(m_uc), 0);
    } else if (refetch || covering) {
        // A step has not executed its instruction yet: the next slice does.
        // Likewise a block the trace's hook has to see first.
        return;
    } else if (stepping) {
        EnterHalt(TRAXO_HALT_REASON_STEP, m_arch->Pc(m_uc), 0);
    } else if (m_arch->FollowsWaitForInterrupt(m_uc) && !WakeFromSleep()) {
        // Nothing will raise an interrupt: the core sleeps until the
        // debugger halts or resets it, or pends one. A pause can end the
        // slice in the same place the WFI does; a core that jumped to just
        // behind a WFI when a pause came would be taken for sleeping too.
        m_waitingForInterrupt = true;
    }
    if (stepping && !m_running)
        m_stepRequested = false;
}

bool SimTarget::TakeReadyException()
{
    if (!m_arch->ExceptionReady(m_uc, m_cycles) || !m_arch->TakeException(m_uc))
        return false;
    m_waitingForInterrupt = false;
    ForgetItBlock();
    return true;
}

bool SimTarget::WakeFromSleep()
{
    const std::uint64_t wake = m_arch->WakeUpAt(m_uc, m_cycles);
    if (wake == kNoAddress)
        return false;
    // Asleep, the clock runs on without instructions.
    m_cycles = std::max(m_cycles, wake);
    TakeReadyException();
    return true;
}

void SimTarget::EnterHalt(std::uint32_t reason, std::uint64_t addr, std::uint32_t handle)
{
    m_running = false;
    m_waitingForInterrupt = false;
    m_counting = false;
    m_instructionLimit = 0;
    m_skipBreakpointAt = kNoAddress;
    m_haltInfo = TRAXO_HALT_INFO{};
    m_haltInfo.SizeOfStruct = sizeof(TRAXO_HALT_INFO);
    m_haltInfo.Reason = reason;
    m_haltInfo.Addr = addr;
    m_haltInfo.Handle = handle;
}

void SimTarget::ResetCore()
{
    m_resetRequested = false;
    m_waitingForInterrupt = false;
    ForgetItBlock();
    m_arch->Reset(m_uc);
}

void SimTarget::RefetchResetVectors()
{
    // A core still sitting where the reset before a download left it took its
    // stack pointer and entry from the erased flash; like a probe that resets
    // after programming, fetch them again from the new image.
    if (!m_running && m_haltInfo.Reason == TRAXO_HALT_REASON_RESET) {
        ResetCore();
        EnterHalt(TRAXO_HALT_REASON_RESET, m_arch->Pc(m_uc), 0);
    }
}

void SimTarget::ApplyRequestedReset()
{
    // A reset the program asked for: the core starts over and runs on,
    // unless the debugger asked to catch resets.
    ResetCore();
    if (m_arch->CatchesReset())
        EnterHalt(TRAXO_HALT_REASON_RESET, m_arch->Pc(m_uc), 0);
}

void SimTarget::InvalidateCode(std::uint64_t begin, std::uint64_t end)
{
    // Translated blocks carry the code hooks of their time and the
    // instructions of their time: they go when a hook comes or goes and when
    // the probe writes memory. (Unicorn's own invalidation on writes does not
    // catch every case; a full flush takes far longer.)
    uc_ctl_remove_cache(m_uc, begin, end);
    if (m_code)
        m_code->Invalidate(begin, end);
}

void SimTarget::InvalidateAllCode()
{
    for (const MemoryArea& a : m_device.flash)
        InvalidateCode(a.addr, std::uint64_t(a.addr) + a.size);
    for (const MemoryArea& a : m_device.ram)
        InvalidateCode(a.addr, std::uint64_t(a.addr) + a.size);
}

void SimTarget::DeleteHook(uc_hook& hook)
{
    if (!hook)
        return;
    uc_hook_del(m_uc, hook);
    hook = 0;
    m_hooksDeleted = true;
}

void SimTarget::DropDeletedHooks()
{
    // Unicorn only marks a deleted hook and keeps it in its lists until an
    // emulation run ends. Until then every block it translates still routes
    // all loads and stores through its slow path (for a memory hook) or
    // calls out on each instruction (for a code hook): after a data event
    // was cleared, the whole next run went a sixth slower. A run started at
    // an address no memory backs ends at its first fetch, executes nothing
    // and lets the deleted hooks go; the PC goes back where it was.
    m_hooksDeleted = false;
    static constexpr std::uint64_t kCandidates[] = {0x30000000u, 0x50000000u, 0x70000000u, 0x90000000u, 0xD0000000u};
    std::uint64_t nowhere = kNoAddress;
    for (const std::uint64_t a : kCandidates) {
        std::uint64_t end = 0;
        if (RegionOf(a, end) == Region::None) {
            nowhere = a;
            break;
        }
    }
    if (nowhere == kNoAddress)
        return; // the next run's end lets them go instead
    const std::uint64_t pc = m_arch->Pc(m_uc);
    const std::uint64_t start = m_arch->StartAddress(nowhere);
    m_droppingHooks = true;
    uc_emu_start(m_uc, start, start + 4, 0, 0);
    m_droppingHooks = false;
    m_arch->SetPc(m_uc, pc);
}

bool SimTarget::WantsPreciseHook() const
{
    return m_counting || (m_perInstruction && (m_trace.Running() || !m_dataEvents.empty()));
}

void SimTarget::UpdatePreciseHook()
{
    // The precise hook does all the light one does; the light one watches
    // for data events, notes what runs for the trace by block, or both.
    const bool precise = WantsPreciseHook();
    const bool watching = !precise && !m_dataEvents.empty();
    const bool tracing = !precise && m_trace.Running();
    // The trace alone, or data events alone on RAM, hook only the ranges of
    // code that need it. Matched accesses elsewhere would run again.
    // (A plain instruction tells whether the core stops so at all.)
    const bool watchBlocks = watching && !tracing && m_arch->RunsAgainAfterAccessStop(SimInsn{}) && DataEventsInRam();
    if (!tracing && !watchBlocks)
        m_traceEverything = false;
    const bool ranged = ((tracing && !watching) || watchBlocks) && !m_traceRangesFailed && !m_traceEverything;
    const BlockCallback block = precise ? &SimTarget::OnPreciseBlock
        : tracing                       ? &SimTarget::OnTraceBlock
        : watchBlocks && m_traceEverything ? &SimTarget::OnWatchEveryBlock
        : watchBlocks                   ? &SimTarget::OnWatchBlock
                                        : &SimTarget::OnBlock;
    const CodeCallback rangeCallback = watchBlocks ? &SimTarget::OnWatchCode : &SimTarget::OnTraceCode;
    const CodeCallback light = ranged ? nullptr
        : watching                    ? (tracing ? &SimTarget::OnWatchTraceCode : &SimTarget::OnWatchCode)
        : tracing                     ? &SimTarget::OnTraceCode
                                      : nullptr;
    // Data events armed afresh judge what they run from then on, first
    // over a short stretch.
    if (watchBlocks && !m_watchBlocks) {
        m_traceStretchStart = m_cycles;
        m_traceStretchLength = kFirstWatchStretch;
        m_traceNeedy = 0;
        m_watchNeedyInRanges = 0;
    }
    m_watchBlocks = watchBlocks;
    // The trace's blocks recorded whole under its hook are judged when due.
    m_judgeEvery = (watchBlocks && m_traceEverything) || (tracing && !watching);
    UpdateTraceRanges(ranged, rangeCallback);
    const CodeCallback preciseCallback = precise ? &SimTarget::OnPreciseCode : nullptr;
    m_watching = watching;
    m_blockTracing = tracing;
    if (block == m_blockCallback && light == m_lightCallback && preciseCallback == m_preciseCallback)
        return;
    auto set = [this](uc_hook& hook, auto& current, auto wanted, int type) {
        if (wanted == current)
            return;
        DeleteHook(hook);
        current = nullptr;
        if (wanted && uc_hook_add(m_uc, &hook, type, reinterpret_cast<void*>(wanted), this, 1, 0) == UC_ERR_OK)
            current = wanted;
        else
            hook = 0;
    };
    set(m_blockHook, m_blockCallback, block, UC_HOOK_BLOCK);
    set(m_preciseHook, m_preciseCallback, preciseCallback, UC_HOOK_CODE);
    set(m_lightHook, m_lightCallback, light, UC_HOOK_CODE);
    InvalidateAllCode();
}

// ---------------------------------------------------------------------------
// CPU hooks

void SimTarget::Pend(std::uint32_t reason, std::uint64_t addr, std::uint32_t handle)
{
    if (m_pending.set)
        return;
    m_pending.set = true;
    m_attentionAt.store(0, std::memory_order_relaxed);
    m_pending.reason = reason;
    m_pending.addr = addr;
    m_pending.handle = handle;
}

bool SimTarget::CheckBreakpoint(uc_engine* uc, std::uint64_t addr)
{
    if (addr == m_skipBreakpointAt) {
        m_skipBreakpointAt = kNoAddress;
        return false;
    }
    for (Breakpoint& bp : m_breakpoints) {
        if (bp.addr == addr) {
            ++bp.hits;
            Pend(TRAXO_HALT_REASON_CODE_BP, addr, static_cast<std::uint32_t>(bp.handle));
            uc_emu_stop(uc);
            return true;
        }
    }
    return false;
}

void SimTarget::OnPreciseCode(uc_engine* uc, std::uint64_t addr, std::uint32_t, void* self)
{
    auto* t = static_cast<SimTarget*>(self);
    const OwnAccesses own(t->m_cpuAccesses);
    bool inItBlock = false;
    if (t->m_itNext < t->m_itCount) {
        // Condition-failed instructions count against instruction limits
        // (steps, GoEx) like executed ones.
        const unsigned skipped = t->ResolveItBlock(addr, inItBlock);
        if (t->m_counting)
            t->m_executed += skipped;
    }
    if (inItBlock) {
        // The CPU cannot stop inside an IT block: a stop asked for here
        // takes effect after the block, and this instruction runs all the
        // same. Breakpoints and data events met here halt there.
        if (!t->m_pending.set && t->m_dataHit)
            t->Pend(TRAXO_HALT_REASON_DATA_EVENT, t->m_dataHitAddr, t->m_dataHitHandle);
        if (!t->m_pending.set)
            t->CheckBreakpoint(uc, addr);
        if (t->m_counting)
            ++t->m_executed;
        t->m_lastInstruction = addr;
        t->Execute(uc, addr);
        return;
    }
    if (t->m_pending.set) {
        uc_emu_stop(uc);
        return;
    }
    // A data event halts after the access: before the next instruction.
    if (t->m_dataHit) {
        t->Pend(TRAXO_HALT_REASON_DATA_EVENT, t->m_dataHitAddr, t->m_dataHitHandle);
        uc_emu_stop(uc);
        return;
    }
    if (t->CheckBreakpoint(uc, addr))
        return;
    if (t->m_counting) {
        if (t->m_executed >= t->m_instructionLimit) {
            t->Pend(t->m_stepping ? TRAXO_HALT_REASON_STEP : TRAXO_HALT_REASON_INSN_LIMIT, addr, 0);
            uc_emu_stop(uc);
            return;
        }
        ++t->m_executed;
    }
    t->m_lastInstruction = addr;
    t->Execute(uc, addr);
}

void SimTarget::Execute(uc_engine* uc, std::uint64_t addr)
{
    const SimInsn& insn = m_code->At(uc, addr);
    bool executed = true;
    switch (insn.kind) {
    case SimInsnKind::Break:
        return; // the core halts before it
    case SimInsnKind::CondBranch:
        // Only the trace's statistics tell taken from not taken.
        if (m_trace.Running())
            executed = m_arch->BranchTaken(uc, insn);
        break;
    case SimInsnKind::ItBlock: {
        const int n = m_arch->ItBlockSize(insn);
        std::uint64_t a = addr + insn.length;
        m_itCount = 0;
        m_itNext = 0;
        for (int i = 0; i < n && i < 4; ++i) {
            const std::uint8_t length = m_code->At(uc, a).length;
            if (length == 0)
                break;
            m_it[m_itCount++] = a;
            a += length;
        }
        break;
    }
    default:
        break;
    }
    Retire(addr, insn.memoryAccess, executed);
}

unsigned SimTarget::ResolveItBlock(std::uint64_t addr, bool& inItBlock)
{
    unsigned skipped = 0;
    while (m_itNext < m_itCount) {
        const std::uint64_t a = m_it[m_itNext++];
        if (a == addr) {
            inItBlock = true;
            break;
        }
        Retire(a, m_code->At(m_uc, a).memoryAccess, false);
        ++skipped;
    }
    return skipped;
}

void SimTarget::OnBreakpointCode(uc_engine* uc, std::uint64_t addr, std::uint32_t, void* self)
{
    auto* t = static_cast<SimTarget*>(self);
    // With the per-instruction hook in place it checks breakpoints itself,
    // in order with data events and instruction counting.
    if (t->m_preciseHook)
        return;
    // A matched access halts before a breakpoint on the next instruction,
    // whichever of the code hooks the CPU calls first.
    if (t->m_watching && !t->m_pending.set && t->m_dataHit) {
        t->TakeDataHit(uc, addr);
        return;
    }
    if (t->m_pending.set) {
        uc_emu_stop(uc); // again: the first stop fell inside an IT block
        return;
    }
    t->CheckBreakpoint(uc, addr);
}

void SimTarget::OnWatchCode(uc_engine* uc, std::uint64_t addr, std::uint32_t, void* self)
{
    // Runs before every instruction while a data event is set: the usual
    // case is a note and a return, with the halt out of line.
    auto* t = static_cast<SimTarget*>(self);
    if (t->m_dataHit || t->m_pending.set) [[unlikely]]
        return WatchCodeAfterHit(uc, addr, 0, self);
    t->m_lastInstruction = addr;
}

void SimTarget::WatchCodeAfterHit(uc_engine* uc, std::uint64_t addr, std::uint32_t, void* self)
{
    auto* t = static_cast<SimTarget*>(self);
    if (!t->TakeDataHit(uc, addr))
        t->m_lastInstruction = addr;
}

void SimTarget::OnTraceCode(uc_engine*, std::uint64_t addr, std::uint32_t size, void* self)
{
    auto* t = static_cast<SimTarget*>(self);
    if (t->m_blockTrace.OpenWhole())
        return;
    t->m_blockTrace.Executes(addr, size);
}

void SimTarget::OnWatchTraceCode(uc_engine* uc, std::uint64_t addr, std::uint32_t size, void* self)
{
    auto* t = static_cast<SimTarget*>(self);
    if (t->m_dataHit || t->m_pending.set) [[unlikely]]
        return WatchTraceCodeAfterHit(uc, addr, size, self);
    t->m_blockTrace.Executes(addr, size);
}

void SimTarget::WatchTraceCodeAfterHit(uc_engine* uc, std::uint64_t addr, std::uint32_t size, void* self)
{
    auto* t = static_cast<SimTarget*>(self);
    if (!t->TakeDataHit(uc, addr))
        t->m_blockTrace.Executes(addr, size);
}

std::uint64_t SimTarget::AccessCycle(std::uint8_t shape)
{
    // Counted per instruction, or the debugger's access between runs.
    if (!m_cpuAccesses || m_chargedKey == 0 || !BlockCharged())
        return m_cycles;
    // A code hook leaves the PC at the instruction; without one the CPU
    // reports the block's start, and the block's one access of the shape
    // is the instruction. Where its accesses are not told apart the
    // per-instruction hook sees the block, except in plain runs: there the
    // first of them that does not read beside the code is taken (a literal
    // load and a register's load are told apart, two register loads not).
    const std::uint64_t start = ChargedStart();
    const std::uint64_t end = ChargedEnd();
    std::uint64_t at = m_arch->Pc(m_uc);
    if (at <= start || at >= end) {
        const SimCodeCache::Block* b = m_code->Known(m_chargedKey);
        const int offset = b ? b->AccessOffset(shape) : -1;
        at = start + static_cast<std::uint64_t>(std::max(offset, 0));
        for (std::uint64_t a = start; offset < 0 && a < end;) {
            const SimInsn& insn = m_code->At(m_uc, a);
            if (insn.length == 0)
                break;
            if (insn.memoryAccess && insn.accessShape == shape && !insn.pcRelative) {
                at = a;
                break;
            }
            a += insn.length;
        }
    }
    // The instruction's own cycle counts, as the per-instruction hook has it.
    const std::uint32_t behind = m_code->CountInstructions(m_uc, at, end);
    return m_cycles - std::min<std::uint64_t>(behind > 0 ? behind - 1 : 0, m_cycles);
}

bool SimTarget::TakeDataHit(uc_engine* uc, std::uint64_t addr)
{
    if (InsideItBlock(uc, addr)) {
        // The CPU cannot stop inside an IT block: the halt comes after it,
        // and breakpoints met until then are not hit.
        if (!m_pending.set && m_dataHit)
            Pend(TRAXO_HALT_REASON_DATA_EVENT, m_dataHitAddr, m_dataHitHandle);
        return false;
    }
    if (!m_pending.set)
        Pend(TRAXO_HALT_REASON_DATA_EVENT, m_dataHitAddr, m_dataHitHandle);
    uc_emu_stop(uc);
    return true;
}

bool SimTarget::InsideItBlock(uc_engine* uc, std::uint64_t addr)
{
    if (addr <= ChargedStart() || addr >= ChargedEnd())
        return false;
    int remaining = 0;
    for (std::uint64_t a = ChargedStart(); a < addr;) {
        const SimInsn& insn = m_code->At(uc, a);
        if (insn.length == 0)
            return false;
        if (insn.kind == SimInsnKind::ItBlock)
            remaining = std::min(m_arch->ItBlockSize(insn), 4);
        else if (remaining > 0)
            --remaining;
        a += insn.length;
    }
    return remaining > 0;
}

void SimTarget::OnInterrupt(uc_engine* uc, std::uint32_t intno, void* self)
{
    auto* t = static_cast<SimTarget*>(self);
    t->m_interruptSeen = true;
    t->m_lastInterrupt = intno;
    uc_emu_stop(uc);
}

bool SimTarget::OnInvalidMemory(uc_engine*, uc_mem_type type, std::uint64_t addr, int size, std::int64_t value, void* self)
{
    auto* t = static_cast<SimTarget*>(self);
    if (t->m_droppingHooks)
        return false;
    // A store to a page a data event watches for writes only: done and
    // matched there, and Unicorn leaves it be. Unicorn did not see it, so
    // code translated from there goes (as a store there would drop it).
    if (type == UC_MEM_WRITE_PROT && size > 0 && t->m_watchPages
        && t->m_watchPages->CatchWrite(addr, static_cast<unsigned>(size), static_cast<std::uint64_t>(value))) {
        if (t->m_code->Decoded(addr))
            uc_ctl_remove_cache(t->m_uc, addr, addr + static_cast<std::uint64_t>(size));
        return true;
    }
    t->m_faultAddrValid = true;
    t->m_faultAddr = addr;
    t->m_faultShape = SimAccessShape(type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT, static_cast<unsigned>(std::max(size, 0)));
    return false;
}

// ---------------------------------------------------------------------------
// Connection and run control

int SimTarget::Attach(std::string& error)
{
    if (!m_uc) {
        error = m_createError;
        return -1;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_attached = true;
    m_cv.notify_all();
    return 0;
}

void SimTarget::Detach()
{
    Pause pause(*this);
    StopStreams();
    m_downloading = false;
    m_download.clear();
    m_attached = false;
    // A test's choice of watch ends with its connection.
    m_perInstruction = false;
    UpdatePreciseHook();
}

int SimTarget::Halt()
{
    Pause pause(*this);
    if (m_running)
        EnterHalt(TRAXO_HALT_REASON_REQUEST, m_arch->Pc(m_uc), 0);
    return 0;
}

int SimTarget::Go(std::uint32_t maxInstructions, std::uint32_t flags)
{
    Pause pause(*this);
    if (m_running)
        return 0;
    RetireServedTrap();
    const std::uint64_t pc = m_arch->Pc(m_uc);
    m_skipBreakpointAt = ((flags & TRAXOARM_GO_FLAG_OVERSTEP_BP) && BreakpointAt(pc)) ? pc : kNoAddress;
    m_counting = maxInstructions > 0;
    m_stepping = false;
    m_instructionLimit = maxInstructions;
    m_executed = 0;
    m_running = true;
    m_waitingForInterrupt = false;
    m_haltInfo = TRAXO_HALT_INFO{};
    m_haltInfo.SizeOfStruct = sizeof(TRAXO_HALT_INFO);
    return 0;
}

void SimTarget::RetireServedTrap()
{
    // The core halted before a BKPT / EBREAK; a debugger that served it (a
    // semihosting request) or passed over it moved the PC past it. The
    // instruction has then done its work, and counts and is traced as
    // executed, as on a core whose debugger takes the trap as it executes.
    if (m_haltInfo.Reason != TRAXO_HALT_REASON_BKPT_INSN)
        return;
    const std::uint64_t trap = m_haltInfo.Addr;
    const std::uint8_t length = m_code->At(m_uc, trap).length;
    if (length != 0 && m_arch->Pc(m_uc) == trap + length)
        Retire(trap, false, true);
}

int SimTarget::Step()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Halted means no slice runs: slices start only while running or stepping.
    if (m_running || !m_attached)
        return 1;
    RetireServedTrap();
    const std::uint64_t pc = m_arch->Pc(m_uc);
    m_skipBreakpointAt = BreakpointAt(pc) ? pc : kNoAddress;
    m_counting = true;
    m_stepping = true;
    m_instructionLimit = 1;
    m_executed = 0;
    m_stepRequested = true;
    m_cv.notify_all();
    m_cv.wait(lock, [this] { return !m_stepRequested || m_quit; });
    m_stepping = false;
    m_counting = false;
    return 0;
}

int SimTarget::IsHalted()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running ? 0 : 1;
}

int SimTarget::Reset()
{
    Pause pause(*this);
    ResetCore();
    EnterHalt(TRAXO_HALT_REASON_RESET, m_arch->Pc(m_uc), 0);
    return 0;
}

void SimTarget::HaltInfo(TRAXO_HALT_INFO& info)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    info = m_haltInfo;
    info.SizeOfStruct = sizeof(TRAXO_HALT_INFO);
    if (m_running)
        info.Reason = TRAXO_HALT_REASON_NONE;
}

int SimTarget::MeasureCoreClock(std::uint32_t ramAddr)
{
    Pause pause(*this);
    std::uint64_t end = 0;
    if (m_running || !Contains(m_device.ram, ramAddr, end))
        return -1;
    return static_cast<int>(m_device.coreClockHz);
}

void SimTarget::PowerCycle()
{
    Pause pause(*this);
    EraseAndClear();
    InvalidateAllCode();
    m_codePages.clear(); // cleared RAM holds no code
    StopStreams();
    m_cycles = 0;
    m_memoryAccesses = 0;
    m_downloading = false;
    m_download.clear();
    ResetCore();
    m_running = true;
    m_haltInfo = TRAXO_HALT_INFO{};
    m_haltInfo.SizeOfStruct = sizeof(TRAXO_HALT_INFO);
}

bool SimTarget::BreakpointAt(std::uint64_t pc) const
{
    return std::any_of(m_breakpoints.begin(), m_breakpoints.end(), [pc](const Breakpoint& b) { return b.addr == pc; });
}

// ---------------------------------------------------------------------------
// Registers

int SimTarget::ReadRegs(const std::uint32_t* indexes, std::uint64_t* values, std::uint8_t* status, std::uint32_t count)
{
    Pause pause(*this);
    int result = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint64_t v = 0;
        const bool ok = !m_running && m_arch->ReadRegister(m_uc, indexes[i], v);
        values[i] = ok ? v : 0;
        if (status)
            status[i] = ok ? 0 : 1;
        if (!ok)
            result = -1;
    }
    return result;
}

int SimTarget::WriteRegs(const std::uint32_t* indexes, const std::uint64_t* values, std::uint8_t* status, std::uint32_t count)
{
    Pause pause(*this);
    int result = 0;
    bool pcChanged = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const bool ok = !m_running && m_arch->WriteRegister(m_uc, indexes[i], values[i]);
        if (status)
            status[i] = ok ? 0 : 1;
        if (!ok)
            result = -1;
        pcChanged = pcChanged || ok;
    }
    if (pcChanged) {
        m_skipBreakpointAt = kNoAddress;
        ForgetItBlock();
    }
    return result;
}

const char* SimTarget::RegisterName(std::uint32_t index) const
{
    return m_arch ? m_arch->RegisterName(index) : nullptr;
}

// ---------------------------------------------------------------------------
// Memory

SimTarget::Region SimTarget::RegionOf(std::uint64_t addr, std::uint64_t& regionEnd) const
{
    if (Contains(m_device.flash, addr, regionEnd))
        return Region::Flash;
    if (Contains(m_device.ram, addr, regionEnd))
        return Region::Ram;
    if (TRAXOARM_CORE_FAMILY(m_device.coreId) == TRAXOARM_CORE_FAMILY_CORTEX_M && addr >= kSystemBase && addr < kSystemEnd) {
        regionEnd = kSystemEnd;
        return Region::System;
    }
    return Region::None;
}

std::uint32_t SimTarget::AccessSystem(std::uint64_t addr, std::uint32_t count, std::uint8_t* data, std::uint32_t width, bool write)
{
    // Registers answer per access: keep the width the caller asked for,
    // else whole aligned words where they fit.
    std::uint32_t done = 0;
    while (done < count) {
        const std::uint64_t a = addr + done;
        std::uint32_t item = width;
        if (item == 0 || item > 4) {
            item = 4;
            while (item > 1 && ((a % item) != 0 || count - done < item))
                item /= 2;
        }
        if (count - done < item)
            break;
        const uc_err err = write ? uc_mem_write(m_uc, a, data + done, item) : uc_mem_read(m_uc, a, data + done, item);
        if (err != UC_ERR_OK)
            break;
        done += item;
    }
    return done;
}

std::uint32_t SimTarget::ReadMemory(std::uint64_t addr, std::uint32_t count, std::uint8_t* data, std::uint32_t accessWidth, MemZone)
{
    Pause pause(*this);
    std::uint32_t done = 0;
    while (done < count) {
        const std::uint64_t a = addr + done;
        std::uint64_t end = 0;
        const Region region = RegionOf(a, end);
        if (region == Region::None)
            break;
        const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count - done, end - a));
        if (region == Region::System) {
            const std::uint32_t got = AccessSystem(a, n, data + done, accessWidth, false);
            done += got;
            if (got < n)
                break;
            continue;
        }
        if (uc_mem_read(m_uc, a, data + done, n) != UC_ERR_OK)
            break;
        done += n;
    }
    return done;
}

std::uint32_t SimTarget::WriteMemory(std::uint64_t addr, std::uint32_t count, const std::uint8_t* data, std::uint32_t accessWidth, MemZone)
{
    Pause pause(*this);
    std::uint32_t done = 0;
    while (done < count) {
        const std::uint64_t a = addr + done;
        std::uint64_t end = 0;
        const Region region = RegionOf(a, end);
        if (region == Region::None)
            break;
        const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count - done, end - a));
        if (region == Region::System) {
            std::vector<std::uint8_t> copy(data + done, data + done + n);
            const std::uint32_t put = AccessSystem(a, n, copy.data(), accessWidth, true);
            done += put;
            if (put < n)
                break;
            continue;
        }
        if (region == Region::Flash && m_downloading) {
            m_download.emplace_back(a, std::vector<std::uint8_t>(data + done, data + done + n));
        } else {
            // The probe programs flash at once outside a download.
            if (uc_mem_write(m_uc, a, data + done, n) != UC_ERR_OK)
                break;
            InvalidateCode(a, a + n);
        }
        done += n;
    }
    if (m_resetRequested) {
        ApplyRequestedReset();
        if (!m_running)
            m_haltInfo.Reason = TRAXO_HALT_REASON_RESET;
    }
    return done;
}

int SimTarget::BeginDownload()
{
    Pause pause(*this);
    m_downloading = true;
    m_download.clear();
    return 0;
}

int SimTarget::EndDownload()
{
    Pause pause(*this);
    if (!m_downloading) {
        RefetchResetVectors();
        return 0;
    }
    m_downloading = false;
    std::uint64_t total = 0;
    int result = 0;
    for (const auto& [addr, bytes] : m_download) {
        if (uc_mem_write(m_uc, addr, bytes.data(), bytes.size()) != UC_ERR_OK) {
            result = TRAXOARM_DL_ERR_PROGRAM;
            break;
        }
        InvalidateCode(addr, addr + bytes.size());
        std::vector<std::uint8_t> check(bytes.size());
        if (uc_mem_read(m_uc, addr, check.data(), check.size()) != UC_ERR_OK || check != bytes) {
            result = TRAXOARM_DL_ERR_VERIFY;
            break;
        }
        total += bytes.size();
    }
    m_download.clear();
    if (result < 0)
        return result;
    RefetchResetVectors();
    return static_cast<int>(std::min<std::uint64_t>(total, 0x7FFFFFFF));
}

void SimTarget::CancelDownload()
{
    Pause pause(*this);
    m_downloading = false;
    m_download.clear();
}

// ---------------------------------------------------------------------------
// Breakpoints

int SimTarget::SetBreakpoint(std::uint64_t addr, std::uint32_t typeFlags, bool softAllowed)
{
    Pause pause(*this);
    const std::uint64_t a = m_arch->BreakpointAddress(addr);
    for (const Breakpoint& bp : m_breakpoints) {
        if (bp.addr == a)
            return bp.handle;
    }
    std::uint64_t end = 0;
    const Region region = RegionOf(a, end);
    const bool softPossible = softAllowed && (typeFlags & TRAXOARM_BP_TYPE_SW_MASK) && (region == Region::Flash || region == Region::Ram);
    const int hwUsed = static_cast<int>(std::count_if(m_breakpoints.begin(), m_breakpoints.end(),
        [](const Breakpoint& b) { return b.impFlags == TRAXOARM_BP_IMP_HW; }));
    const bool hardPossible = (typeFlags & TRAXOARM_BP_TYPE_HW_MASK) && m_arch->HardwareBreakpointReaches(a)
        && hwUsed < m_arch->HardwareBreakpointUnits();

    // Software breakpoints cost nothing in RAM; in flash the scarce
    // hardware units are used first because every flash breakpoint costs a
    // reprogramming cycle on a real part.
    std::uint32_t imp = 0;
    if (softPossible && region == Region::Ram)
        imp = TRAXOARM_BP_IMP_SW_RAM;
    else if (hardPossible)
        imp = TRAXOARM_BP_IMP_HW;
    else if (softPossible)
        imp = region == Region::Ram ? TRAXOARM_BP_IMP_SW_RAM : TRAXOARM_BP_IMP_SW_FLASH;
    else
        return 0;

    Breakpoint bp{m_nextBreakpointHandle, a, typeFlags, imp, 0, 0};
    if (uc_hook_add(m_uc, &bp.hook, UC_HOOK_CODE, reinterpret_cast<void*>(&SimTarget::OnBreakpointCode), this, a, a + kBreakpointReach) != UC_ERR_OK)
        return 0;
    ++m_nextBreakpointHandle;
    m_breakpoints.push_back(bp);
    m_skipBreakpointAt = kNoAddress;
    InvalidateCode(a, a + kBreakpointReach + 4);
    return bp.handle;
}

int SimTarget::ClearBreakpoint(int handle)
{
    Pause pause(*this);
    bool found = false;
    for (auto it = m_breakpoints.begin(); it != m_breakpoints.end();) {
        if (handle == -1 || it->handle == handle) {
            DeleteHook(it->hook);
            InvalidateCode(it->addr, it->addr + kBreakpointReach + 4);
            it = m_breakpoints.erase(it);
            found = true;
        } else {
            ++it;
        }
    }
    if (found)
        m_skipBreakpointAt = kNoAddress;
    return (found || handle == -1) ? 0 : 1;
}

int SimTarget::FindBreakpoint(std::uint64_t addr)
{
    Pause pause(*this);
    const std::uint64_t a = m_arch->BreakpointAddress(addr);
    for (const Breakpoint& bp : m_breakpoints) {
        if (bp.addr == a)
            return bp.handle;
    }
    return 0;
}

int SimTarget::BreakpointCount()
{
    Pause pause(*this);
    return static_cast<int>(m_breakpoints.size());
}

bool SimTarget::BreakpointInfo(int index, TRAXOARM_BP_INFO& info)
{
    Pause pause(*this);
    return FillBreakpointInfo(m_breakpoints, index, info);
}

int SimTarget::BreakpointUnits() const
{
    return m_arch ? m_arch->HardwareBreakpointUnits() : 0;
}

} // namespace traxo
