#pragma once
// Instruction trace by translated block: the block hook opens a block, a
// light per-instruction hook only notes which instructions the CPU runs, and
// the whole block goes into the trace (ring, counts, stamps) when the next
// block starts or the slice ends. Recording then costs a store per
// instruction inside the CPU instead of a full look at each one.
//
// The result equals what the per-instruction hook records:
// - instructions of the decoded block that the CPU passed over (the
//   condition-failed ones of an IT block) are recorded as not executed;
// - a conditional branch ends its block, so whether it was taken is read
//   from the registers when the block is recorded: the branch itself
//   changes none of the registers its condition reads;
// - a slice that stops inside the block records the instructions before the
//   stop (and the faulting one, which the per-instruction hook also
//   records).
//
// Blocks are short (three or four instructions on a compute loop), so the
// recorded instructions are held here and go into the trace a thousand at a
// time: the trace is read only between slices, and Flush at the slice's end
// hands it everything.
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
    // the conditional branch that ends it, if one does.
    void Begin(std::uint64_t addr, std::uint32_t size, std::uint64_t cycle, const SimInsn* condBranch)
    {
        m_start = addr;
        m_end = addr + size;
        m_cycle = cycle;
        m_condBranch = condBranch;
        m_count = 0;
        m_open = true;
    }

    // From the per-instruction hook: the instruction at addr is about to run.
    void Executes(std::uint64_t addr, std::uint32_t size)
    {
        // A translated block holds at most 512 instructions.
        if (m_count < kMaxRun) [[likely]]
            m_run[m_count++] = Entry{addr, size};
    }

    // Where the last instruction the CPU began lies; kWholeBlock when none.
    std::uint64_t LastExecuted() const { return m_open && m_count > 0 ? m_run[m_count - 1].addr : kWholeBlock; }

    // Records the open block into trace: the instructions before end, or
    // all of them (with the CPU's registers as the block left them; next is
    // where the CPU went on, kWholeBlock when not known).
    void Record(uc_engine* uc, SimCodeCache& code, const SimArch& arch, SimTrace& trace, std::uint64_t end,
        std::uint64_t next = kWholeBlock);

    // Hands the trace what Record holds back; at the end of every slice.
    void Flush(SimTrace& trace)
    {
        trace.RecordRun(m_held.get(), m_heldCount);
        m_heldCount = 0;
    }

    // Forgets the open block; what was recorded before it is still held.
    void Drop() { m_open = false; }

private:
    static constexpr std::uint32_t kMaxRun = 1024;
    static constexpr std::uint32_t kMaxHeld = 1024;

    void Hold(SimTrace& trace, std::uint64_t addr, std::uint64_t cycle, bool executed)
    {
        if (m_heldCount == kMaxHeld) [[unlikely]]
            Flush(trace);
        m_held[m_heldCount++] = SimTrace::Fetch{addr, cycle, executed};
    }
    // Holds the instructions of the decoded block from at up to to that the
    // CPU passed over, as not executed; returns the cycle after them.
    std::uint64_t PassOver(uc_engine* uc, SimCodeCache& code, SimTrace& trace, std::uint64_t at, std::uint64_t to,
        std::uint64_t cycle);

    struct Entry {
        std::uint64_t addr;
        std::uint64_t size;
    };

    bool m_open = false;
    std::uint64_t m_start = 0;
    std::uint64_t m_end = 0;
    std::uint64_t m_cycle = 0;
    const SimInsn* m_condBranch = nullptr;
    std::uint32_t m_count = 0;
    std::unique_ptr<Entry[]> m_run = std::make_unique<Entry[]>(kMaxRun);
    std::uint32_t m_heldCount = 0;
    std::unique_ptr<SimTrace::Fetch[]> m_held = std::make_unique<SimTrace::Fetch[]>(kMaxHeld);
};

} // namespace traxo
