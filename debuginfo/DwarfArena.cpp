#include "debuginfo/DwarfArena.h"

#include "debuginfo/DwarfError.h"

#include <cstdlib>

namespace {
// Records hold 64-bit fields and pointers; keep every allocation aligned for
// them so the packing never produces a misaligned record.
constexpr U32 Alignment = 16;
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

void* dwarf::calloc_mem(DwarfArena* arena, U32 size)
{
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
