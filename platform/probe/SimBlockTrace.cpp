#include "platform/probe/SimBlockTrace.h"

#include <algorithm>

namespace traxo {

bool SimBlockTrace::BranchTaken(const SimArch& arch, std::uint64_t next) const
{
    // Going on elsewhere than behind it, it branched; behind it, it did
    // not, unless it branches there.
    if (next == m_end && !m_condBranch->branchesToNext)
        return false;
    if (next == kWholeBlock || next == m_end)
        return arch.BranchTaken(m_uc, *m_condBranch);
    return true;
}

void SimBlockTrace::Repeated(std::uint64_t passes)
{
    const std::uint32_t count = m_whole->instructions;
    const std::uint64_t wide = m_whole->wide;
    // The first may begin a run; the others only add repeats to it, unless
    // trace events look at every instruction.
    for (; passes != 0 && !m_trace->Continues(m_start, count, wide, m_wholeCycle); --passes) {
        m_trace->RecordBlock(m_start, count, wide, m_wholeCycle, false);
        m_wholeCycle += count;
    }
    m_trace->AddRepeats(passes);
    m_wholeCycle += passes * count;
}

void SimBlockTrace::RecordWhole(const SimArch& arch, std::uint64_t end, std::uint64_t next)
{
    const SimCodeCache::Block& b = *m_whole;
    m_whole = nullptr;
    m_condBranch = b.condBranch;
    // The instructions that start before end.
    std::uint32_t count = b.instructions;
    if (end != kWholeBlock && end < m_end) {
        count = 0;
        for (std::uint64_t a = m_start; count < b.instructions && a < end; ++count)
            a += std::max<std::uint8_t>(m_code->At(m_uc, a).length, 2);
    }
    const bool lastNotExecuted = m_condBranch && count == b.instructions && end == kWholeBlock && !BranchTaken(arch, next);
    // What the per-instruction hook noted before goes first.
    if (m_heldCount > 0)
        Flush(*m_trace);
    std::uint64_t addr = m_start;
    for (std::uint32_t first = 0; first < count; first += SimTrace::kMaxRun) {
        const std::uint32_t n = std::min(count - first, SimTrace::kMaxRun);
        // The block knows the lengths of its first 64 instructions; a
        // longer one's others are decoded here.
        std::uint64_t wide = b.wide;
        if (first > 0) {
            wide = 0;
            std::uint64_t a = addr;
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::uint8_t length = std::max<std::uint8_t>(m_code->At(m_uc, a).length, 2);
                wide |= std::uint64_t(length == 4) << i;
                a += length;
            }
        }
        m_trace->RecordBlock(addr, n, wide, m_wholeCycle + first, lastNotExecuted && first + n == count);
        addr += SimTrace::OffsetInRun(wide, n);
    }
}

void SimBlockTrace::RecordHeld(const SimArch& arch, std::uint64_t end, std::uint64_t next)
{
    if (!m_open)
        return;
    m_open = false;
    const bool whole = end == kWholeBlock;
    if (whole && m_heldCount == m_blockFirst && m_hooked) [[unlikely]] {
        // It ran whole without a call of the hook (translated before the
        // hook's range took it in): recorded from its decoded instructions,
        // all executed but a branch not taken.
        m_whole = m_hooked;
        m_wholeCycle = m_cycleBase + m_blockFirst;
        m_next = kClosed;
        RecordWhole(arch, end, next);
        return;
    }
    end = std::min(end, m_end);
    if (m_next > end) [[unlikely]] {
        // A stop inside the block: what the CPU began at or behind end is
        // not recorded, and what it passed over before end is.
        while (m_heldCount > m_blockFirst && m_held[m_heldCount - 1].addr >= end)
            --m_heldCount;
        m_next = m_start;
        if (m_heldCount > m_blockFirst) {
            const std::uint64_t last = m_held[m_heldCount - 1].addr;
            m_next = last + std::max<std::uint8_t>(m_code->At(m_uc, last).length, 1);
        }
    } else if (m_condBranch && whole && m_next == m_end && m_heldCount > m_blockFirst) {
        m_held[m_heldCount - 1].executed = BranchTaken(arch, next);
    }
    if (m_next < end)
        PassOver(end);
    m_next = kClosed;
    // The block's entries go into the ring as a run, Flush counts them.
    // They are its first instructions in order, their lengths as decoded.
    if (m_heldCount > m_blockFirst && m_trace->TakesRuns())
        m_trace->PushHeldRun(m_held.get() + m_blockFirst, m_heldCount - m_blockFirst, m_hooked ? m_hooked->wide : SimTrace::kWideUnknown);
}

void SimBlockTrace::ExecutesAfterGap(std::uint64_t addr, std::uint32_t size)
{
    if (!m_open || m_whole)
        return;
    if (addr != m_next)
        PassOver(addr);
    // Begin made room for the block; a block larger than it said is cut.
    if (m_heldCount == kMaxHeld)
        return;
    Hold(addr, true);
    m_next = addr + size;
}

void SimBlockTrace::PassOver(std::uint64_t to)
{
    std::uint64_t at = m_next;
    while (at < to && m_heldCount < kMaxHeld) {
        const std::uint8_t length = m_code->At(m_uc, at).length;
        if (length == 0)
            break;
        Hold(at, false);
        at += length;
    }
    m_next = at;
}

} // namespace traxo
