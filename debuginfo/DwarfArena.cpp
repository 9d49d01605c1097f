#include "debuginfo/DwarfArena.h"

#include "debuginfo/DwarfError.h"
#include "debuginfo/HugePageMemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>

namespace {
// Records hold 64-bit fields and pointers; keep every allocation aligned for
// them so the packing never produces a misaligned record.
constexpr U32 Alignment = 16;
static_assert(DwarfArena::BlockSize <= dwarf::HugePieceSize);
// Areas below this come from calloc: a huge page only pays where most of
// it is used.
constexpr size_t HugeAreaMinimum = 2 * dwarf::HugePageSize;

thread_local DwarfArena* t_threadArena = nullptr;
}

DwarfArena::~DwarfArena()
{
    release();
}

void* DwarfArena::allocate(U32 size)
{
    if (size >= LargeRequest) {
        const bool huge = size >= HugeAreaMinimum;
        void* area = huge ? dwarf::huge_alloc(size) : std::calloc(1, size);
        if (!area)
            return nullptr;
        try {
            m_largeAreas.push_back({area, huge ? size : 0});
        } catch (...) {
            huge ? dwarf::huge_free(area, size) : std::free(area);
            return nullptr;
        }
        m_bytes += size;
        return area;
    }
    const U32 rounded = (size + Alignment - 1) & ~(Alignment - 1);
    if (m_currentBlock < 0 || m_used + rounded > BlockSize) {
        U8* block = newBlock();
        if (!block)
            return nullptr;
        m_currentBlock = static_cast<int>(m_blocks.size()) - 1;
        m_used = 0;
        m_bytes += BlockSize;
    }
    U8* p = m_blocks[static_cast<size_t>(m_currentBlock)] + m_used;
    m_used += rounded;
    return p;
}

U8* DwarfArena::newBlock()
{
    // Room in the list first, so that a block once handed out is always
    // freed with the arena.
    try {
        if (m_blocks.size() == m_blocks.capacity())
            m_blocks.reserve(m_blocks.size() * 2 + 8);
    } catch (...) {
        return nullptr;
    }
    if (m_blocks.empty() && !m_hugeFirstBlock) {
        try {
            m_callocBlocks.reserve(m_callocBlocks.size() + 1);
        } catch (...) {
            return nullptr;
        }
        auto* block = static_cast<U8*>(std::calloc(1, BlockSize));
        if (block) {
            m_callocBlocks.push_back(block);
            m_blocks.push_back(block);
        }
        return block;
    }
    // A block still being faulted in is not waited for: a fresh one is
    // faulted in by its use meanwhile, which costs the allocating thread
    // less than the wait.
    U8* block = takeAheadBlock(false);
    if (!block)
        block = static_cast<U8*>(dwarf::huge_piece_alloc());
    if (block)
        m_blocks.push_back(block);
    if (block && m_populateAhead)
        startAhead();
    return block;
}

U8* DwarfArena::takeAheadBlock(bool wait)
{
    if (!wait && m_populater.joinable() && !m_aheadReady.load(std::memory_order_acquire))
        return nullptr;
    if (m_populater.joinable())
        m_populater.join();
    U8* block = m_aheadBlock;
    m_aheadBlock = nullptr;
    return block;
}

void DwarfArena::startAhead()
{
    // One block ahead at a time.
    if (m_aheadBlock)
        return;
    m_aheadBlock = static_cast<U8*>(dwarf::huge_piece_alloc());
    if (!m_aheadBlock)
        return;
    m_aheadReady.store(false, std::memory_order_relaxed);
    try {
        m_populater = std::thread([block = m_aheadBlock, ready = &m_aheadReady] {
            // Only advice: without it the block is faulted in on first use.
            madvise(block, dwarf::HugePieceSize, MADV_POPULATE_WRITE);
            ready->store(true, std::memory_order_release);
        });
    } catch (...) {
        // No thread to be had: the block is faulted in on first use.
    }
}

void DwarfArena::setPopulateAhead(bool on)
{
    m_populateAhead = on;
    // The run of allocations it was faulted in for is over: a block
    // populated ahead goes back rather than stay resident unused (a later
    // request takes a fresh one).
    if (!on) {
        if (U8* ahead = takeAheadBlock())
            dwarf::huge_piece_free(ahead);
    }
}

void DwarfArena::release()
{
    if (U8* ahead = takeAheadBlock())
        dwarf::huge_piece_free(ahead);
    for (U8* block : m_blocks) {
        if (std::find(m_callocBlocks.begin(), m_callocBlocks.end(), block) == m_callocBlocks.end())
            dwarf::huge_piece_free(block);
    }
    for (U8* block : m_callocBlocks)
        std::free(block);
    m_callocBlocks.clear();
    for (const LargeArea& area : m_largeAreas)
        area.hugeSize ? dwarf::huge_free(area.memory, area.hugeSize) : std::free(area.memory);
    m_blocks.clear();
    m_largeAreas.clear();
    m_currentBlock = -1;
    m_used = BlockSize;
    m_bytes = 0;
}

void DwarfArena::adopt(DwarfArena& other)
{
    if (&other == this)
        return;
    // What other populated ahead it never used goes back.
    if (U8* ahead = other.takeAheadBlock())
        dwarf::huge_piece_free(ahead);
    // Appended behind the own blocks, so the current block (the one new
    // requests are packed into) keeps its index.
    m_blocks.insert(m_blocks.end(), other.m_blocks.begin(), other.m_blocks.end());
    m_callocBlocks.insert(m_callocBlocks.end(), other.m_callocBlocks.begin(), other.m_callocBlocks.end());
    m_largeAreas.insert(m_largeAreas.end(), other.m_largeAreas.begin(), other.m_largeAreas.end());
    m_bytes += other.m_bytes;
    other.m_blocks.clear();
    other.m_callocBlocks.clear();
    other.m_largeAreas.clear();
    other.m_currentBlock = -1;
    other.m_used = BlockSize;
    other.m_bytes = 0;
}

dwarf::ThreadArenaScope::ThreadArenaScope(DwarfArena* arena)
    : m_previous(t_threadArena)
{
    t_threadArena = arena;
}

dwarf::ThreadArenaScope::~ThreadArenaScope()
{
    t_threadArena = m_previous;
}

void* dwarf::calloc_mem(DwarfArena* arena, U32 size)
{
    if (t_threadArena)
        arena = t_threadArena;
    void* p = arena ? arena->allocate(size) : nullptr;
    if (!p)
        dwarf::report_error(nullptr, nullptr, DWE_MEMORY, "_dwarf_calloc_mem", 1);
    return p;
}

void dwarf::release_mem(DwarfArena* arena)
{
    if (arena)
        arena->release();
}
