#include "platform/probe/SimBlockTrace.h"

#include <algorithm>

namespace traxo {

void SimBlockTrace::Record(const SimArch& arch, std::uint64_t end, std::uint64_t next)
{
    if (!m_open)
        return;
    m_open = false;
    const bool whole = end == kWholeBlock;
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
        // Going on elsewhere than behind it, it branched; behind it, it did
        // not, unless it branches there.
        bool taken = true;
        if (next == m_end && !m_condBranch->branchesToNext)
            taken = false;
        else if (next == kWholeBlock || next == m_end)
            taken = arch.BranchTaken(m_uc, *m_condBranch);
        m_held[m_heldCount - 1].executed = taken;
    }
    if (m_next < end)
        PassOver(end);
    m_next = kClosed;
}

void SimBlockTrace::ExecutesAfterGap(std::uint64_t addr, std::uint32_t size)
{
    if (!m_open)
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
