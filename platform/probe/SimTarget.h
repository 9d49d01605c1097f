#pragma once
// The simulated target: one Unicorn CPU with the memory map of a device of
// the table, run in time slices on a thread of its own so that the probe can
// reach memory while the program runs.
//
// Hand-over between the worker thread and callers (one protocol, no other
// path):
// - Every member is touched either under m_mutex, or by the worker inside a
//   slice. A slice starts under the mutex (PrepareSlice, m_inSlice = true),
//   runs the CPU with the mutex released, and ends under the mutex
//   (m_inSlice = false, FinishSlice, notify).
// - A caller that touches the CPU, its memory, the tables, the streams or
//   the run state does so inside a Pause: it takes the mutex, raises
//   m_pauseRequests (CanRun is false from then on, so no slice starts),
//   sets m_stopRequest and waits until m_inSlice is false. The mutex orders
//   everything the slice wrote before everything the caller does, and the
//   caller's writes before the next slice.
// - m_stopRequest and m_attentionAt are the only values written outside
//   the slice while one runs (by RequestStop, read by the block hook); they
//   are atomic and carry no other data.
// - IsHalted and HaltInfo only read the run state, Attach only lets slices
//   start, and Step acts only while halted (when no slice runs): they take
//   the mutex without a Pause.
// The CPU hooks run inside a slice and so never meet a caller's access.
//
// Simulated time: m_cycles counts one cycle per fetched instruction. With
// the per-instruction hook in place (instruction limits, or asked for)
// every instruction is counted as it executes; without it each translated block
// is counted when it starts, and a slice that ends inside a block
// (breakpoint, data event, break instruction, fault) takes back the
// instructions it did not execute. The core's timers still see the cycle
// of the instruction that reads or sets them (AccessCycle).
//
// The trace records by translated block (SimBlockTrace): the block hook
// counts and opens the block, and the block is recorded when the next one
// starts or the slice ends, with the same instructions the slice counted.
// Most blocks are recorded whole from their decoded instructions, as runs of
// the trace's ring; a light per-instruction hook notes what runs only in
// blocks that need it (IT blocks, blocks with more than one instruction that
// accesses memory, where a fault would not tell which one it was). A block
// that needs it and is met first ends the slice before it, and the next
// slice runs it translated afresh under a hook over its range. Where most of
// what runs needs the hook, one hook over all code costs less (Unicorn calls
// a single code hook straight from the translated code, several through a
// dispatcher), and the trace switches to it by stretches of a million
// instructions.
//
// Data events need far less per instruction than the trace: the CPU cannot
// stop right after an access, only before the next instruction, so the
// light hook only looks whether an access matched (a flag set where the
// accesses are seen) and where the last instruction began (for faults).
// With the trace on as well it does both.
//
// A data event on RAM watches the pages it covers (SimWatchPages), so that
// only accesses to those pages cost more: it moves them out of the CPU's
// memory as I/O when it watches reads, and write-protects them when it
// watches only writes (the write-protection hook does the store). Memory
// hooks, which slow every access once one exists, watch the rest: flash,
// and RAM pages the program runs code from (a first fetch from an I/O page
// gives the page back and the slice ends before that block).
//
// The block hook compares the cycle count with one value on every block
// (m_attentionAt): the sampler's next due time or the core's next timer
// event, whichever comes first, or 0 once a stop is asked for, a halt is
// pending or an exception waits to be taken.
//
// Exceptions that the core pends (timers, writes to its interrupt
// controller) are taken at the start of a block: the block hook ends the
// slice there and the exception is entered between slices.
#include "platform/probe/ProbeBackend.h"
#include "platform/probe/ProbeDeviceTable.h"
#include "platform/probe/SimArch.h"
#include "platform/probe/SimBlockTrace.h"
#include "platform/probe/SimCodeCache.h"
#include "platform/probe/SimSampler.h"
#include "platform/probe/SimSwo.h"
#include "platform/probe/SimTrace.h"
#include "platform/probe/SimVdx.h"
#include "platform/probe/SimWatchPages.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace traxo {

class SimTarget : public ProbeBackend {
public:
    explicit SimTarget(const ProbeDevice& device);
    ~SimTarget() override;

    SimTarget(const SimTarget&) = delete;
    SimTarget& operator=(const SimTarget&) = delete;

    // False when the CPU could not be created; the text says why.
    bool IsValid() const { return m_uc != nullptr; }
    const std::string& CreateError() const { return m_createError; }

    int Attach(std::string& error) override;
    void Detach() override;
    const ProbeDevice& Device() const override { return m_device; }
    std::uint32_t CoreId() const override { return m_device.coreId; }

    int Halt() override;
    int Go(std::uint32_t maxInstructions, std::uint32_t flags) override;
    int Step() override;
    int IsHalted() override;
    int Reset() override;
    void HaltInfo(TRAXO_HALT_INFO& info) override;
    int MeasureCoreClock(std::uint32_t ramAddr) override;

    int ReadRegs(const std::uint32_t* indexes, std::uint64_t* values, std::uint8_t* status, std::uint32_t count) override;
    int WriteRegs(const std::uint32_t* indexes, const std::uint64_t* values, std::uint8_t* status, std::uint32_t count) override;
    const char* RegisterName(std::uint32_t index) const override;

    std::uint32_t ReadMemory(std::uint64_t addr, std::uint32_t count, std::uint8_t* data, std::uint32_t accessWidth, MemZone zone) override;
    std::uint32_t WriteMemory(std::uint64_t addr, std::uint32_t count, const std::uint8_t* data, std::uint32_t accessWidth, MemZone zone) override;
    int BeginDownload() override;
    int EndDownload() override;
    void CancelDownload() override;

    int SetBreakpoint(std::uint64_t addr, std::uint32_t typeFlags, bool softAllowed) override;
    int ClearBreakpoint(int handle) override;
    int FindBreakpoint(std::uint64_t addr) override;
    int BreakpointCount() override;
    bool BreakpointInfo(int index, TRAXOARM_BP_INFO& info) override;
    int BreakpointUnits() const override;

    int SetDataEvent(const TRAXOARM_DATA_EVENT& event, std::uint32_t& handle) override;
    int ClearDataEvent(std::uint32_t handle) override;
    int DataEventCount() override;
    bool DataEventInfo(int index, TRAXOARM_WP_INFO& info) override;
    int DataEventUnits() const override;

    bool HasCapability(int cap) const override;
    int ByteOrder() const override { return 0; }
    bool Command(const std::string& name, const std::string& args, std::string& error, int& result) override;

    int TraceStart() override;
    int TraceStop() override;
    int TraceRead(std::uint32_t* addrs, std::uint32_t count, TRAXO_STRACE_TIMESTAMP_INFO* stamps) override;
    int TraceStatistics(TRAXO_STRACE_INST_STAT* items, std::uint64_t addr, std::uint32_t count, std::uint32_t kinds) override;
    int TraceAddEvent(std::uint8_t op, std::uint64_t addr, std::uint32_t& handle) override;
    int TraceRemoveEvent(std::uint32_t handle) override;
    int TraceInfo(TRAXO_STRACE_INFO& info) override;

    int SwoEnable(std::uint32_t portMask) override;
    int SwoDisable(std::uint32_t portMask) override;
    int SwoRead(unsigned port, std::uint8_t* data, std::uint32_t count) override;
    int SwoDrop(std::uint32_t count) override;
    std::int64_t SwoHeld() override;

    int VdxStart(std::uint64_t fixedAddr, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges) override;
    int VdxStop() override;
    int VdxRead(std::uint32_t index, std::uint8_t* data, std::uint32_t count) override;
    int VdxWrite(std::uint32_t index, const std::uint8_t* data, std::uint32_t count) override;
    int VdxStatus(TRAXO_VDX_STATUS& status) override;

    int KvbStart(const TRAXO_KVB_BLOCK* blocks, std::uint32_t count, std::uint32_t intervalUs) override;
    int KvbStop() override;
    int KvbRead(std::uint8_t* data, std::uint32_t count) override;

    int PowerSetup(std::uint32_t frequency, bool microamps) override;
    int PowerStart() override;
    int PowerStop() override;
    int PowerFlush() override;
    int PowerRead(std::uint64_t* samples, std::uint32_t count) override;

    // Back to the power-on state: flash erased, RAM cleared, core running
    // from reset, simulated time 0, every stream stopped and emptied.
    // Breakpoints and data events stay.
    void PowerCycle();

private:
    class Pause;

    enum class Region { None, Flash, Ram, System };

    struct Breakpoint {
        int handle;
        std::uint64_t addr;
        std::uint32_t typeFlags;
        std::uint32_t impFlags;
        std::uint32_t hits;
        uc_hook hook;
    };

    struct DataEvent {
        std::uint32_t handle;
        TRAXOARM_DATA_EVENT event;
        std::uint32_t addrMask; // with the alignment bits of the size
        std::uint32_t unit;
        std::uint32_t hits;
        uc_hook readHook;
        uc_hook writeHook;
        bool paged; // watched through its pages, not memory hooks
        std::uint64_t First() const { return event.Addr & ~std::uint64_t(addrMask); }
        std::uint64_t Last() const { return std::uint64_t(event.Addr | addrMask); }
    };

    struct PendingHalt {
        bool set = false;
        std::uint32_t reason = 0;
        std::uint64_t addr = 0;
        std::uint32_t handle = 0;
    };

    // Worker thread.
    void WorkerMain();
    bool CanRun() const;
    void PrepareSlice();
    void RequestStop();
    void FinishSlice(uc_err err);

    // Under the mutex, no slice running.
    void EnterHalt(std::uint32_t reason, std::uint64_t addr, std::uint32_t handle);
    // Before a run or step: counts the BKPT / EBREAK the core halted at once
    // the PC was moved past it.
    void RetireServedTrap();
    void ResetCore();
    void ApplyRequestedReset();
    void RefetchResetVectors();
    void InvalidateCode(std::uint64_t begin, std::uint64_t end);
    void InvalidateAllCode();
    void DeleteHook(uc_hook& hook);
    void DropDeletedHooks();
    void UpdatePreciseHook();
    // Whether the per-instruction hook counts and records each instruction
    // (instruction limits, or asked for).
    bool WantsPreciseHook() const;
    bool BlockCharged() const { return m_preciseHook == 0; }
    bool BreakpointAt(std::uint64_t pc) const;
    Region RegionOf(std::uint64_t addr, std::uint64_t& regionEnd) const;
    std::uint32_t AccessSystem(std::uint64_t addr, std::uint32_t count, std::uint8_t* data, std::uint32_t width, bool write);
    bool EraseAndClear();

    // CPU hooks (inside a slice). The block hook of plain runs and data
    // events, of the trace by block, and of the per-instruction hook.
    using BlockCallback = void (*)(uc_engine*, std::uint64_t, std::uint32_t, void*);
    using CodeCallback = BlockCallback;
    static void OnBlock(uc_engine* uc, std::uint64_t addr, std::uint32_t size, void* self);
    static void OnTraceBlock(uc_engine* uc, std::uint64_t addr, std::uint32_t size, void* self);
    static void OnPreciseBlock(uc_engine* uc, std::uint64_t addr, std::uint32_t size, void* self);
    // Data events without the trace, over RAM only: blocks the block alone
    // tells run without the per-instruction hook.
    static void OnWatchBlock(uc_engine* uc, std::uint64_t addr, std::uint32_t size, void* self);
    [[gnu::noinline]] static void EnterWatchBlock(SimTarget* t, uc_engine* uc, std::uint64_t addr, std::uint32_t size);
    // The same where the hook sees all code: OnBlock, and the count of what
    // needs the hook; the stretch is judged when attention is due.
    static void OnWatchEveryBlock(uc_engine* uc, std::uint64_t addr, std::uint32_t size, void* self);
    // When the block hooks next look at more than the count.
    std::uint64_t AttentionDue() const
    {
        const std::uint64_t due = std::min(m_sampleDue, m_exceptionDue);
        return m_judgeEvery ? std::min(due, m_traceStretchStart + m_traceStretchLength) : due;
    }
    // Counts a block the per-instruction hook sees, and judges the stretch.
    void NoteHooked(const SimCodeCache::Block& b);
    // The instructions of a block under the trace's or data events' hook
    // that count as needing it: under ranges, all that runs in them costs
    // the hook, whether it needs it or not (joined ranges take in code
    // between); over all code, what needs it tells whether ranges would do.
    std::uint32_t HookNeedy(const SimCodeCache::Block& b) const
    {
        return m_traceRanged || NeedsHook(b) ? b.instructions : 0;
    }
    // Whether the per-instruction hook has to see the block to tell which
    // of its instructions ran or made an access.
    bool NeedsHook(const SimCodeCache::Block& b) const
    {
        return b.itBlock || !b.accessesTold || (m_watchBlocks && !b.accessRunsAgain);
    }
    // Hands the trace the passes of the block counted since m_repeatFrom.
    void EndRepeats()
    {
        if (m_cycles != m_repeatFrom) {
            const std::uint64_t passes = (m_cycles - m_repeatFrom) / m_chargedInstructions;
            m_blockTrace.Repeated(passes);
            m_traceNeedy += passes * m_repeatNeedy;
        }
        m_repeatKey = kNoRepeat;
    }
    // OnTraceBlock for any block but a loop's pass: out of line, so that
    // the pass needs no stack frame, with the hook's arguments so that
    // reaching it is a jump.
    [[gnu::noinline]] static void OtherTraceBlock(uc_engine* uc, std::uint64_t addr, std::uint32_t size, void* self);
    // OnTraceBlock's rare paths: the block before not recorded whole, a
    // block not known in this mode, a stop or sample due.
    [[gnu::noinline]] static void EnterTraceBlock(SimTarget* t, uc_engine* uc, std::uint64_t addr, std::uint32_t size);
    // Opens a block the trace's per-instruction hook sees and counts it.
    void BeginHooked(uc_engine* uc, std::uint64_t addr, std::uint32_t size, const SimCodeCache::Block& b);
    // A block the trace meets first in this mode: whether the
    // per-instruction hook sees it; false when the slice stops before it so
    // that the hook sees it from the next slice on.
    [[gnu::noinline]] bool LookAtTraceBlock(uc_engine* uc, SimCodeCache::Block& b, std::uint64_t addr, std::uint32_t size);
    // The instruction the CPU began last in the block the trace records
    // whole, after a trap (err).
    std::uint64_t LastInWholeBlock(uc_err err, const SimCodeCache::Block& b, std::uint64_t start) const;
    // Between slices: the per-instruction hook (callback) over ranges of
    // code (ranged) or not at all; takes in the block asked for.
    void UpdateTraceRanges(bool ranged, CodeCallback callback);
    // Whether the trace's per-instruction hook should see every
    // instruction, by how much of the stretch that ran needed it; a change
    // ends the slice.
    void JudgeTraceStretch();
    static constexpr std::uint64_t kTraceStretch = 1'000'000;
    // The first stretch after data events by block are armed: short, so
    // that code most of which needs the hook (copy loops, stores of one
    // width) leaves the ranges, whose calls cost several times the hook over
    // all code, before it has run a million instructions under them.
    static constexpr std::uint64_t kFirstWatchStretch = 50'000;
    // A stop asked for or pending, or a sample due: true when the slice
    // stops before the block.
    bool Attend(uc_engine* uc, std::uint64_t block);
    // Ends the slice before the block starting at `block` runs.
    void StopBefore(uc_engine* uc, std::uint64_t block);
    // The block hooks look again at cycle due (or at once for a stop).
    void WatchFor(std::uint64_t due);
    // Counts the block the CPU enters as run whole.
    void Charge(const SimCodeCache::Block& b, std::uint64_t key)
    {
        m_cycles += b.instructions;
        m_memoryAccesses += b.memoryAccesses;
        m_chargedKey = key;
        m_chargedInstructions = b.instructions;
        m_chargedAccesses = b.memoryAccesses;
    }
    // OnBlock for a block not known yet or when the block hooks must look
    // at more than the count.
    [[gnu::noinline]] static void EnterBlock(SimTarget* t, uc_engine* uc, std::uint64_t addr, std::uint32_t size);
    std::uint64_t ChargedStart() const { return SimCodeCache::KeyStart(m_chargedKey); }
    std::uint64_t ChargedEnd() const { return SimCodeCache::KeyEnd(m_chargedKey); }
    static void OnPreciseCode(uc_engine* uc, std::uint64_t addr, std::uint32_t size, void* self);
    static void OnBreakpointCode(uc_engine* uc, std::uint64_t addr, std::uint32_t size, void* self);
    // The light hooks: data events, the trace by block, both.
    static void OnWatchCode(uc_engine* uc, std::uint64_t addr, std::uint32_t size, void* self);
    static void OnTraceCode(uc_engine* uc, std::uint64_t addr, std::uint32_t size, void* self);
    static void OnWatchTraceCode(uc_engine* uc, std::uint64_t addr, std::uint32_t size, void* self);
    // The hooks' rare paths, their arguments in the hooks' order so that
    // reaching them is a jump.
    [[gnu::noinline]] static void WatchCodeAfterHit(uc_engine* uc, std::uint64_t addr, std::uint32_t size, void* self);
    [[gnu::noinline]] static void WatchTraceCodeAfterHit(uc_engine* uc, std::uint64_t addr, std::uint32_t size, void* self);
    // With the light hook watching: halts for a matched access before addr,
    // or after the IT block addr belongs to; true when the CPU stops before
    // addr.
    bool TakeDataHit(uc_engine* uc, std::uint64_t addr);
    // Whether addr lies inside an IT block of the block counted last.
    bool InsideItBlock(uc_engine* uc, std::uint64_t addr);
    static void OnInterrupt(uc_engine* uc, std::uint32_t intno, void* self);
    static bool OnInvalidMemory(uc_engine* uc, uc_mem_type type, std::uint64_t addr, int size, std::int64_t value, void* self);
    static void OnDataAccess(uc_engine* uc, uc_mem_type type, std::uint64_t addr, int size, std::int64_t value, void* self);
    static void OnPageAccess(void* self, std::uint64_t addr, unsigned size, std::uint64_t value, bool write);
    // Marks a hit when an access matches an event watched the given way.
    void MatchDataAccess(std::uint64_t addr, unsigned size, std::uint64_t value, bool write, bool paged);
    // Watches an event's range through its RAM pages where it can.
    bool WatchByPages(DataEvent& d);
    // Whether every data event's range lies in RAM, where an access can
    // run twice.
    bool DataEventsInRam() const;
    bool AddDataHooks(DataEvent& d);
    void Unwatch(DataEvent& d);
    // The CPU fetched from a page taken out of RAM: the events there go back
    // to memory hooks. False when addr lies on no such page.
    bool ReturnCodePage(std::uint64_t addr);
    bool CheckBreakpoint(uc_engine* uc, std::uint64_t addr);
    void Pend(std::uint32_t reason, std::uint64_t addr, std::uint32_t handle);
    // Between slices: enters a pending exception the core takes now.
    bool TakeReadyException();
    // A core asleep in a wait-for-interrupt: runs the clock on to what
    // wakes it and takes that; false when nothing will.
    bool WakeFromSleep();

    // Simulated time and trace (inside a slice, per-instruction hook).
    void Execute(uc_engine* uc, std::uint64_t addr);
    void Retire(std::uint64_t addr, bool memoryAccess, bool executed)
    {
        if (m_trace.Running())
            m_trace.Record(addr, m_cycles, executed);
        ++m_cycles;
        m_memoryAccesses += memoryAccess ? 1u : 0u;
    }
    // Counts the condition-failed instructions of an IT block that the CPU
    // passed over before addr (it reports only those it executes); returns
    // how many, and whether addr itself belongs to the block.
    unsigned ResolveItBlock(std::uint64_t addr, bool& inItBlock);
    void ForgetItBlock() { m_itCount = m_itNext = 0; }
    // The cycle of an access of the given shape that the CPU makes now:
    // a block counted at its start has counted its instructions behind the
    // accessing one too.
    std::uint64_t AccessCycle(std::uint8_t shape);
    void StopStreams();
    // Memory access for the streams, without side effects on registers.
    bool StreamAccess(std::uint64_t addr, void* data, std::uint32_t count, bool write, const void* source);
    SimVdx::Memory VdxMemory();

    const ProbeDevice& m_device;
    std::unique_ptr<SimArch> m_arch;
    uc_engine* m_uc = nullptr;
    std::string m_createError;

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::thread m_worker;
    bool m_quit = false;
    bool m_attached = false;
    bool m_inSlice = false;
    bool m_hooksDeleted = false;  // Unicorn still holds hooks deleted since the last run
    bool m_droppingHooks = false; // the empty run that lets them go
    int m_pauseRequests = 0;
    std::uint64_t m_slicesStarted = 0;
    std::uint64_t m_slicesAtPause = 0;
    bool m_running = true;
    bool m_waitingForInterrupt = false;
    bool m_stepRequested = false;
    TRAXO_HALT_INFO m_haltInfo{};

    // CPU-side state.
    std::vector<Breakpoint> m_breakpoints;
    std::vector<DataEvent> m_dataEvents;
    int m_nextBreakpointHandle = 1;
    std::uint32_t m_nextDataEventHandle = 1;
    std::atomic<bool> m_stopRequest{false};
    uc_hook m_blockHook = 0;
    uc_hook m_preciseHook = 0;
    uc_hook m_lightHook = 0;
    BlockCallback m_blockCallback = nullptr;
    CodeCallback m_preciseCallback = nullptr;
    CodeCallback m_lightCallback = nullptr;
    bool m_watching = false;     // the light hook watches for data events
    bool m_blockTracing = false; // the light hook notes what runs for the trace
    // The trace without data events hooks single instructions only over
    // these ranges [begin, end) of code, one hook each.
    struct TraceRange {
        std::uint64_t begin;
        std::uint64_t end;
        uc_hook hook;
    };
    std::vector<TraceRange> m_traceRanges;
    bool m_traceRanged = false;
    CodeCallback m_rangeCallback = nullptr; // the ranges' hook: the trace's or the data events'
    // Data events by block (OnWatchBlock): the block running without the
    // per-instruction hook (none: null), and whether a matched access there
    // stopped the slice, to run it again under the hook.
    bool m_watchBlocks = false;
    // The hook over all code for data events by block or the trace alone:
    // the stretch is judged when due, as blocks recorded whole do not.
    bool m_judgeEvery = false;
    const SimCodeCache::Block* m_wholeBlock = nullptr;
    bool m_wholeHit = false;
    std::uint8_t m_wholeHitShape = 0;
    bool m_traceRangesFailed = false;
    bool m_traceEverything = false;
    bool m_traceModeChange = false; // the slice ends to change it
    std::uint64_t m_traceStretchStart = 0; // the cycle the stretch being judged began at
    std::uint64_t m_traceStretchLength = kTraceStretch; // of the stretch being judged
    std::uint64_t m_traceNeedy = 0;        // its instructions in blocks that need the hook
    // Of those, under the data events' ranges: the instructions of blocks
    // that need the hook themselves (the rest lie in the ranges between).
    std::uint64_t m_watchNeedyInRanges = 0;
    // Changes whenever which blocks the trace's hook sees may change.
    std::uint32_t m_traceStamp = 1;
    // A block the hook has to see from the next slice on (none: begin ~0).
    std::uint64_t m_coverBegin = ~std::uint64_t(0);
    std::uint64_t m_coverEnd = 0;
    // What the block hook touches on every block, side by side.
    std::atomic<std::uint64_t> m_attentionAt{0};
    std::uint64_t m_cycles = 0;
    std::uint64_t m_memoryAccesses = 0;
    std::uint64_t m_chargedKey = 0; // block counted last without the per-instruction hook (none: 0)
    std::uint32_t m_chargedInstructions = 0; // its counts, for a loop of one block
    std::uint32_t m_chargedAccesses = 0;
    // A loop of one block the trace records whole: while the CPU enters it
    // straight after itself, the trace's block hook only counts (the block
    // counted last, m_chargedInstructions and m_chargedAccesses), and what
    // the trace records of the passes is settled when another block comes
    // or the slice ends (EndRepeats). None: a key no block has.
    static constexpr std::uint64_t kNoRepeat = ~std::uint64_t(0);
    std::uint64_t m_repeatKey = kNoRepeat;
    std::uint64_t m_repeatFrom = 0; // m_cycles when the counting began
    std::uint32_t m_repeatNeedy = 0;
    std::uint64_t m_sampleDue = 0;    // the sampler's next due time, as of the slice's start or its last advance
    std::uint64_t m_exceptionDue = 0; // when the core's exceptions want a look (SimArch::NextEventDue)
    bool m_perInstruction = false; // the precise hook for data events and trace too (reference runs)
    uc_hook m_interruptHook = 0;
    uc_hook m_invalidMemoryHook = 0;
    std::uint64_t m_skipBreakpointAt = ~std::uint64_t(0);
    bool m_counting = false;
    bool m_stepping = false;
    std::uint64_t m_instructionLimit = 0;
    std::uint64_t m_executed = 0;
    PendingHalt m_pending;
    std::uint64_t m_stoppedBefore = ~std::uint64_t(0); // the block a block hook stopped the slice before
    bool m_dataHit = false;
    // Accesses to watched pages are the CPU's (a slice runs the CPU, not
    // the probe's own code).
    bool m_cpuAccesses = false;
    std::unique_ptr<SimWatchPages> m_watchPages;
    std::vector<std::uint64_t> m_codePages; // RAM pages the CPU ran code from while watched
    std::uint64_t m_dataHitAddr = 0;
    std::uint32_t m_dataHitHandle = 0;
    bool m_interruptSeen = false;
    std::uint32_t m_lastInterrupt = 0;
    bool m_faultAddrValid = false;
    std::uint64_t m_faultAddr = 0;
    std::uint8_t m_faultShape = 0;
    std::uint64_t m_lastInstruction = ~std::uint64_t(0);
    bool m_resetRequested = false;

    // Simulated time, trace and streams.
    std::unique_ptr<SimCodeCache> m_code;
    std::unique_ptr<SimSampler> m_sampler;
    SimSampler::ReadMemory m_sampleRead;
    SimTrace m_trace;
    SimBlockTrace m_blockTrace;
    SimSwo m_swo;
    SimVdx m_vdx;
    std::uint64_t m_it[4] = {};       // instructions of the IT block being executed
    unsigned m_itCount = 0;
    unsigned m_itNext = 0;

    bool m_downloading = false;
    std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> m_download;
};

} // namespace traxo
