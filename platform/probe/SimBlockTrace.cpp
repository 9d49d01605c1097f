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
    std::uint64_t at = m_start;
    std::uint64_t cycle = m_cycle;
    // Instructions of the decoded block the CPU did not run.
    auto passOver = [&](std::uint64_t to) {
        while (at < to) {
            const std::uint8_t length = code.At(uc, at).length;
            if (length == 0)
                break;
            trace.Record(at, cycle++, false);
            at += length;
        }
    };
    for (std::uint32_t i = 0; i < m_count; ++i) {
        const Entry& e = m_run[i];
        if (e.addr >= end)
            break;
        if (e.addr != at)
            passOver(e.addr);
        bool executed = true;
        if (m_condBranch && whole && e.addr + e.size == m_end) {
            // Going on elsewhere than behind it, it branched; behind it, it
            // may still have branched there.
            executed = (next != kWholeBlock && next != m_end) || arch.BranchTaken(uc, *m_condBranch);
        }
        trace.Record(e.addr, cycle++, executed);
        at = e.addr + e.size;
    }
    passOver(end);
}

} // namespace traxo
