/*
 * Decodes code on demand and remembers the result, per half-word slot in pages and per translated
 * block in a fixed table. At fills the slots, and FillBlock walks them to summarize a block.
 * Blocks hold pointers into pages, so dropping pages also has to clear the block table.
 */
#include "platform/probe/SimCodeCache.h"

namespace traxo {

// Creates the page if needed. The Page itself sits behind a unique_ptr, so m_lastPage stays valid
// when the map rehashes.
SimCodeCache::Page& SimCodeCache::PageOf(std::uint64_t addr)
{
    const std::uint64_t number = addr >> kPageBits;
    if (number == m_lastPageNumber)
        return *m_lastPage;
    std::unique_ptr<Page>& page = m_pages[number];
    if (!page)
        page = std::make_unique<Page>();
    m_lastPageNumber = number;
    m_lastPage = page.get();
    return *page;
}

// Address 0x08001006 uses page 0x8001, slot 3. The reference returned points into the page and is
// valid until that page is dropped.
const SimInsn& SimCodeCache::At(uc_engine* uc, std::uint64_t addr)
{
    SimInsn& slot = PageOf(addr).insns[(addr >> 1) & (kSlots - 1)];
    if (slot.length != 0)
        return slot;
    std::uint16_t h[2] = {0, 0};
    if (uc_mem_read(uc, addr, h, 4) != UC_ERR_OK) {
        // The last half-word of a mapped area.
        h[1] = 0;
        if (uc_mem_read(uc, addr, h, 2) != UC_ERR_OK)
            return m_unreadable;
    }
    slot = m_arch.Decode(std::uint32_t(h[0]) | (std::uint32_t(h[1]) << 16));
    return slot;
}

// Decodes from addr until size is used up or memory is unreadable, then overwrites whatever block
// held the slot. Instructions of 2, 4 and 2 bytes give instructions 3, wide 0b010 and lastOffset
// 6.
SimCodeCache::Block& SimCodeCache::FillBlock(BlockSlot& slot, uc_engine* uc, std::uint64_t addr, std::uint32_t size, std::uint64_t key)
{
    Block b;
    std::uint64_t a = addr;
    while (a < addr + size) {
        const SimInsn& insn = At(uc, a);
        if (insn.length == 0)
            break;
        // The limit of 64 keeps the shift within the width of wide.
        if (insn.length == 4 && b.instructions < 64)
            b.wide |= std::uint64_t(1) << b.instructions;
        const auto offset = static_cast<std::uint16_t>(a - addr);
        b.lastOffset = offset;
        ++b.instructions;
        if (insn.memoryAccess) {
            if (b.memoryAccesses < Block::kToldAccesses && insn.accessShape != 0) {
                // A shape seen before makes the accesses ambiguous: shapes 1, 2, 1 clear
                // accessesTold at the third.
                for (unsigned i = 0; i < b.memoryAccesses; ++i)
                    b.accessesTold = b.accessesTold && b.accessShapes[i] != insn.accessShape;
                b.accessShapes[b.memoryAccesses] = insn.accessShape;
                b.accessOffsets[b.memoryAccesses] = offset;
            } else {
                b.accessesTold = false;
            }
            ++b.memoryAccesses;
            b.memoryOffset = offset;
            b.accessRunsAgain = b.accessRunsAgain && m_arch.RunsAgainAfterAccessStop(insn);
        }
        if (insn.kind == SimInsnKind::ItBlock)
            b.itBlock = true;
        a += insn.length;
        // Overwritten on each pass, so only a branch in last place survives.
        b.condBranch = insn.kind == SimInsnKind::CondBranch ? &insn : nullptr;
    }
    // One access needs no shape to be told.
    b.accessesTold = b.accessesTold || b.memoryAccesses <= 1;
    if (b.itBlock || !b.accessesTold || !b.accessRunsAgain)
        b.watchNeedy = b.instructions;
    slot.key = key;
    slot.block = b;
    return slot.block;
}

// An instruction that starts before to counts even if it extends past it.
std::uint32_t SimCodeCache::CountInstructions(uc_engine* uc, std::uint64_t from, std::uint64_t to)
{
    std::uint32_t n = 0;
    for (std::uint64_t a = from; a < to;) {
        const SimInsn& insn = At(uc, a);
        if (insn.length == 0)
            break;
        ++n;
        a += insn.length;
    }
    return n;
}

// Drops every page the range touches, and all blocks. With begin 0x2000, page 1 goes too, since a
// four-byte instruction at 0x1FFE reaches into the range.
void SimCodeCache::Invalidate(std::uint64_t begin, std::uint64_t end)
{
    if (end <= begin)
        return;
    // A code write may straddle the start of an instruction before it.
    const std::uint64_t first = (begin > 2 ? begin - 2 : 0) >> kPageBits;
    const std::uint64_t last = (end - 1) >> kPageBits;
    // Walks whichever is shorter, the cached pages or the page numbers in the range, so a huge
    // range stays cheap.
    if (last - first > m_pages.size()) {
        for (auto it = m_pages.begin(); it != m_pages.end();) {
            if (it->first >= first && it->first <= last)
                it = m_pages.erase(it);
            else
                ++it;
        }
    } else {
        for (std::uint64_t p = first; p <= last; ++p)
            m_pages.erase(p);
    }
    // The remembered page may just have been freed.
    m_lastPageNumber = ~std::uint64_t(0);
    m_lastPage = nullptr;
    ClearBlocks();
}

void SimCodeCache::ClearBlocks()
{
    // All ones marks an empty slot.
    for (std::size_t i = 0; i < kBlockSlots; ++i)
        m_blocks[i].key = ~std::uint64_t(0);
}

void SimCodeCache::Clear()
{
    m_pages.clear();
    ClearBlocks();
    m_lastPageNumber = ~std::uint64_t(0);
    m_lastPage = nullptr;
}

} // namespace traxo
