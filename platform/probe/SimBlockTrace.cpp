#include "platform/probe/SimBlockTrace.h"

#include <algorithm>

namespace traxo {

void SimBlockTrace::Record(uc_engine* uc, SimCodeCache& code, const SimArch& arch, SimTrace& trace, std::uint64_t end, std::uint64_t next)
{
    if (!m_open)
        return;
    m_open = false;
    const bool whole = end == kWholeBlock;
    end = std::min(end, m_end);
    // Locals rather than members in the loop: every store into the held
    // run would otherwise make the compiler reload them.
    const std::uint64_t blockEnd = m_end;
    const SimInsn* const condBranch = whole ? m_condBranch : nullptr;
    const Entry* const run = m_run.get();
    const std::uint32_t count = m_count;
    SimTrace::Fetch* const held = m_held.get();
    std::uint32_t heldCount = m_heldCount;
    std::uint64_t at = m_start;
    std::uint64_t cycle = m_cycle;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t addr = run[i].addr;
        if (addr >= end)
            break;
        if (addr != at) [[unlikely]] {
            m_heldCount = heldCount;
            cycle = PassOver(uc, code, trace, at, addr, cycle);
            heldCount = m_heldCount;
        }
        at = addr + run[i].size;
        bool executed = true;
        if (condBranch && at == blockEnd) {
            // Going on elsewhere than behind it, it branched; behind it, it
            // did not, unless it branches there.
            if (next == blockEnd && !condBranch->branchesToNext)
                executed = false;
            else if (next == kWholeBlock || next == blockEnd)
                executed = arch.BranchTaken(uc, *condBranch);
        }
        if (heldCount == kMaxHeld) [[unlikely]] {
            trace.RecordRun(held, heldCount);
            heldCount = 0;
        }
        held[heldCount++] = SimTrace::Fetch{addr, cycle++, executed};
    }
    m_heldCount = heldCount;
    if (at < end)
        PassOver(uc, code, trace, at, end, cycle);
}

std::uint64_t SimBlockTrace::PassOver(uc_engine* uc, SimCodeCache& code, SimTrace& trace, std::uint64_t at, std::uint64_t to,
    std::uint64_t cycle)
{
    while (at < to) {
        const std::uint8_t length = code.At(uc, at).length;
        if (length == 0)
            break;
        Hold(trace, at, cycle++, false);
        at += length;
    }
    return cycle;
}

} // namespace traxo
