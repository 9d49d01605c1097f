/*
 * Gathers the base address of each unit whose root entry can be read into a vector sorted by unit
 * pointer, which Find then searches without changing it; the rest decides whether reading ahead is
 * possible and sizes its storage.
 */
#include "debuginfo/symbollayer/UnitBases.h"

#include "debuginfo/DwarfUnit.h"
#include "debuginfo/ElfLoadThreads.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/ElfRelocation.h"
#include "debuginfo/EntryStore.h"
#include "debuginfo/UnitWalk.h"
#include "debuginfo/symbollayer/BuildWorkers.h"

#include <algorithm>

UnitBases::UnitBases(ElfFile* file)
{
    const U64 units = ELF_GetNumCompileUnits(file);
    m_bases.reserve(static_cast<size_t>(units));
    for (U64 n = 0; n < units; ++n) {
        DebugInfoEntry* root = ELF_GetCompileUnitDie(file, n);
        // Only an entry at its unit's first offset is the root; other units stay out, and Find
        // returns false for them.
        if (root && root->unit && root->offset == root->unit->firstEntryOffset)
            m_bases.emplace_back(root->unit, ELF_GetUnitBaseAddr(root));
    }
    std::sort(m_bases.begin(), m_bases.end());
}

bool UnitBases::Find(const DwarfUnit* unit, I64* base) const
{
    const auto it = std::lower_bound(m_bases.cbegin(), m_bases.cend(), unit,
                                     [](const auto& u, const DwarfUnit* e) { return u.first < e; });
    // On a miss base is left unwritten.
    if (it == m_bases.cend() || it->first != unit)
        return false;
    *base = it->second;
    return true;
}

bool CodeRangesReadAhead(size_t count, const ElfFile* file)
{
    return count > 0 && ELF_LoadThreadCount() > 1 && !ELF_HasSymbolRelocations() && ELF_IsFileReady(file);
}

void ChunkedPieces::Size(size_t count)
{
    ends.assign(count, 0);
    chunkPieces.resize(BuildChunkCount(count, ChunkSize));
}
