#pragma once
// Instruction trace by translated block: the block hook opens a block, a
// light per-instruction hook notes each instruction the CPU runs, and the
// block is settled (its condition-failed instructions, its last branch, a
// stop inside it) when the next block starts or the slice ends.
//
// The result equals what the per-instruction hook records:
// - instructions of the decoded block that the CPU passed over (the
//   condition-failed ones of an IT block) are recorded as not executed;
// - a conditional branch ends its block, so whether it was taken is read
//   from where the CPU went on, or from the registers when the block is
//   settled: the branch itself changes none of the registers its condition
//   reads;
// - a slice that stops inside the block records the instructions before the
//   stop (and the faulting one, which the per-instruction hook also
//   records).
//
// Any other block is recorded whole from its decoded instructions, or up to
// where the slice stopped, as one run of the trace: the per-instruction hook
// sees only IT blocks here. (SimTarget also runs the hook over blocks whose
// accesses their shapes do not tell apart, where it only leaves the PC at
// the instruction that faults, and over all code where most needs it.)
//
// Blocks are short (four or five instructions on a compute loop), so the
// instructions recorded one by one are held here and go into the trace a
// few thousand at a time: the trace is read only between slices, and Flush
// at the slice's end hands it everything.
#include "platform/probe/SimArch.h"
#include "platform/probe/SimCodeCache.h"
#include "platform/probe/SimTrace.h"

#include <cstdint>
#include <memory>

namespace traxo {

class SimBlockTrace {
public:
    // Recording up to the block's end.
    static constexpr std::uint64_t kWholeBlock = ~std::uint64_t(0);

    // A block of size bytes at addr starts at the given cycle; condBranch is
    // the conditional branch that ends it, if one does. The code cache
    // decodes what the CPU passes over.
    [[gnu::always_inline]] void Begin(uc_engine* uc, SimCodeCache& code, SimTrace& trace, std::uint64_t addr, std::uint32_t size,
        std::uint64_t cycle, const SimCodeCache::Block& b)
    {
        const SimInsn* condBranch = b.condBranch;
        m_whole = nullptr;
        m_hooked = &b;
        m_trace = &trace;
        // Room for every instruction the block can hold, so that the
        // block's entries stay here until it is settled.
        if (m_heldCount + size / 2 + 1 > kMaxHeld)
            Flush(trace);
        m_uc = uc;
        m_code = &code;
        m_start = addr;
        m_end = addr + size;
        m_next = addr;
        m_condBranch = condBranch;
        m_blockFirst = m_heldCount;
        m_cycleBase = cycle - m_heldCount; // wraps back when added to
        m_open = true;
    }

    // The CPU, its decoded code and the trace that BeginWhole's blocks go to.
    void Use(uc_engine* uc, SimCodeCache& code, SimTrace& trace)
    {
        m_uc = uc;
        m_code = &code;
        m_trace = &trace;
    }
    // A block the per-instruction hook does not see, decoded as b: it runs
    // from the given cycle on. No block is open.
    [[gnu::always_inline]] void BeginWhole(std::uint64_t addr, std::uint32_t size, std::uint64_t cycle, const SimCodeCache::Block& b)
    {
        m_whole = &b;
        m_start = addr;
        m_end = addr + size;
        m_wholeCycle = cycle;
    }
    // Records the open block as run whole, the CPU going on at next, when
    // that is quickly done: a block recorded whole, short enough for one
    // run, nothing held before it, and its branch (if it ends in one)
    // known from next. False when Record has to do it.
    [[gnu::always_inline]] bool RecordWholeQuick(std::uint64_t next)
    {
        const SimCodeCache::Block* b = m_whole;
        if (!b || b->instructions > SimTrace::kMaxRun || m_heldCount != 0)
            return false;
        bool notTaken = false;
        if (b->condBranch && next == m_end) {
            if (b->condBranch->branchesToNext)
                return false; // the registers tell
            notTaken = true;
        }
        m_whole = nullptr;
        m_trace->RecordBlock(m_start, b->instructions, b->wide, m_wholeCycle, notTaken);
        return true;
    }
    // Whether RecordWholeQuick takes every pass of the whole block just
    // begun that runs straight after the one before (the CPU going on at
    // its start, so any branch that ends it was taken): Repeated can
    // record them later.
    [[gnu::always_inline]] bool Repeatable() const
    {
        return m_whole->instructions - 1 < SimTrace::kMaxRun && m_end != m_start;
    }
    // The whole block begun last ran passes more times, each straight after
    // the one before, as Repeatable allowed: recorded as RecordWholeQuick
    // and BeginWhole would have it, pass by pass.
    void Repeated(std::uint64_t passes);
    // Whether the open block is one the per-instruction hook does not see.
    bool OpenWhole() const { return m_whole != nullptr; }
    const SimCodeCache::Block* WholeBlock() const { return m_whole; }
    std::uint64_t WholeStart() const { return m_start; }

    // From the per-instruction hook: the instruction at addr is about to run.
    void Executes(std::uint64_t addr, std::uint32_t size)
    {
        // m_next is never an address while no block is open.
        if (addr != m_next || m_heldCount == kMaxHeld) [[unlikely]]
            return ExecutesAfterGap(addr, size);
        Hold(addr, true);
        m_next = addr + size;
    }

    // Where the last instruction the CPU began lies; kWholeBlock when none.
    std::uint64_t LastExecuted() const
    {
        return m_open && m_heldCount > m_blockFirst ? m_held[m_heldCount - 1].addr : kWholeBlock;
    }

    // Settles the open block: keeps the instructions before end, or all of
    // them (with the CPU's registers as the block left them; next is where
    // the CPU went on, kWholeBlock when not known).
    void Record(const SimArch& arch, std::uint64_t end, std::uint64_t next = kWholeBlock)
    {
        if (m_whole)
            RecordWhole(arch, end, next);
        else
            RecordHeld(arch, end, next);
    }

    // Hands the trace what is held; at the end of every slice, with no
    // block open.
    void Flush(SimTrace& trace)
    {
        trace.RecordRun(m_held.get(), m_heldCount);
        trace.CloseRun();
        m_heldCount = 0;
        m_blockFirst = 0;
    }

    // Forgets the open block and what it recorded.
    void Drop()
    {
        if (m_open)
            m_heldCount = m_blockFirst;
        m_open = false;
        m_whole = nullptr;
        m_next = kClosed;
    }

private:
    // A translated block holds at most 512 instructions, and spans no more
    // than a page; Begin flushes before a block that might not fit.
    static constexpr std::uint32_t kMaxHeld = 4096;

    static constexpr std::uint64_t kClosed = ~std::uint64_t(0);

    // The next entry of the open block, which takes the next cycle; there
    // is room for it.
    void Hold(std::uint64_t addr, bool executed)
    {
        m_held[m_heldCount] = SimTrace::Fetch{addr, m_cycleBase + m_heldCount, executed};
        ++m_heldCount;
    }

    void RecordHeld(const SimArch& arch, std::uint64_t end, std::uint64_t next);
    void RecordWhole(const SimArch& arch, std::uint64_t end, std::uint64_t next);
    // Whether the conditional branch that ends the block branched, the CPU
    // going on at next.
    bool BranchTaken(const SimArch& arch, std::uint64_t next) const;

    // Out of line, so that the common path needs no stack frame: the
    // instructions passed over before addr, a full store, no open block.
    [[gnu::noinline]] void ExecutesAfterGap(std::uint64_t addr, std::uint32_t size);
    // Holds the instructions of the decoded block from m_next up to to, as
    // passed over (not executed).
    void PassOver(std::uint64_t to);

    bool m_open = false;
    // The open block when it is recorded whole (m_open is for the others).
    const SimCodeCache::Block* m_whole = nullptr;
    // The open block when the per-instruction hook is to see it.
    const SimCodeCache::Block* m_hooked = nullptr;
    SimTrace* m_trace = nullptr;
    std::uint64_t m_wholeCycle = 0;
    uc_engine* m_uc = nullptr;
    SimCodeCache* m_code = nullptr;
    std::uint64_t m_start = 0;
    std::uint64_t m_end = 0;
    // Behind the last instruction held for the open block; kClosed when
    // none is open.
    std::uint64_t m_next = kClosed;
    const SimInsn* m_condBranch = nullptr;
    // The open block's first entry; its entries take one cycle each from
    // the block's first cycle on, which is m_cycleBase + m_blockFirst.
    std::uint32_t m_blockFirst = 0;
    std::uint64_t m_cycleBase = 0;
    std::uint32_t m_heldCount = 0;
    std::unique_ptr<SimTrace::Fetch[]> m_held = std::make_unique<SimTrace::Fetch[]>(kMaxHeld);
};

} // namespace traxo
