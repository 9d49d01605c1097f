#include "debuginfo/DwarfArena.h"

#include "debuginfo/DwarfError.h"

#include <cstdlib>

namespace {
// Records hold 64-bit fields and pointers; keep every allocation aligned for
// them so the packing never produces a misaligned record.
constexpr U32 Alignment = 16;

thread_local DwarfArena* t_threadArena = nullptr;
}

DwarfArena::~DwarfArena()
{
    release();
}

void* DwarfArena::allocate(U32 size)
{
    if (size >= LargeRequest) {
        void* area = std::calloc(1, size);
        if (!area)
            return nullptr;
        m_largeAreas.push_back(area);
        m_bytes += size;
        return area;
    }
    const U32 rounded = (size + Alignment - 1) & ~(Alignment - 1);
    if (m_currentBlock < 0 || m_used + rounded > BlockSize) {
        U8* block = static_cast<U8*>(std::calloc(1, BlockSize));
        if (!block)
            return nullptr;
        m_blocks.push_back(block);
        m_currentBlock = static_cast<int>(m_blocks.size()) - 1;
        m_used = 0;
        m_bytes += BlockSize;
    }
    U8* p = m_blocks[static_cast<size_t>(m_currentBlock)] + m_used;
    m_used += rounded;
    return p;
}

void DwarfArena::release()
{
    for (U8* block : m_blocks)
        std::free(block);
    for (void* area : m_largeAreas)
        std::free(area);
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
    // Appended behind the own blocks, so the current block (the one new
    // requests are packed into) keeps its index.
    m_blocks.insert(m_blocks.end(), other.m_blocks.begin(), other.m_blocks.end());
    m_largeAreas.insert(m_largeAreas.end(), other.m_largeAreas.begin(), other.m_largeAreas.end());
    m_bytes += other.m_bytes;
    other.m_blocks.clear();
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
