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
// Blocks are short (four or five instructions on a compute loop), so the
// recorded instructions are held here and go into the trace a few thousand
// at a time: the trace is read only between slices, and Flush at the
// slice's end hands it everything.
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
    void Begin(uc_engine* uc, SimCodeCache& code, SimTrace& trace, std::uint64_t addr, std::uint32_t size,
        std::uint64_t cycle, const SimInsn* condBranch)
    {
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
    void Record(const SimArch& arch, std::uint64_t end, std::uint64_t next = kWholeBlock);

    // Hands the trace what is held; at the end of every slice, with no
    // block open.
    void Flush(SimTrace& trace)
    {
        trace.RecordRun(m_held.get(), m_heldCount);
        m_heldCount = 0;
        m_blockFirst = 0;
    }

    // Forgets the open block and what it recorded.
    void Drop()
    {
        if (m_open)
            m_heldCount = m_blockFirst;
        m_open = false;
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

    // Out of line, so that the common path needs no stack frame: the
    // instructions passed over before addr, a full store, no open block.
    [[gnu::noinline]] void ExecutesAfterGap(std::uint64_t addr, std::uint32_t size);
    // Holds the instructions of the decoded block from m_next up to to, as
    // passed over (not executed).
    void PassOver(std::uint64_t to);

    bool m_open = false;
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
