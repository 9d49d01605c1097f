#pragma once
// The base address of every unit of the program file, looked up once on the
// opening thread (the look-up may read a unit's root entry) so that the load
// threads can read entries' code ranges ahead of a build step without
// changing the reader (AppendPeekedPiecesTo).
#include "foundation/CAddrRange.h"
#include "foundation/Types.h"

#include <cstddef>
#include <utility>
#include <vector>

struct DwarfUnit;
struct ElfFile;

// The code pieces the load threads read ahead for a list, a chunk of the
// list at a time: item k's pieces lie in its chunk's vector, from where the
// item before it in the chunk ends up to ends[k].
struct ChunkedPieces {
    static constexpr size_t ChunkSize = 512;
    std::vector<U16> ends;
    std::vector<std::vector<CAddrRange>> chunkPieces;

    // Room for count items, none with pieces yet.
    void Size(size_t count);
    const CAddrRange* Begin(size_t k) const
    {
        return chunkPieces[k / ChunkSize].data() + (k % ChunkSize == 0 ? 0 : ends[k - 1]);
    }
    const CAddrRange* End(size_t k) const { return chunkPieces[k / ChunkSize].data() + ends[k]; }
};

// Whether the load threads may read count entries' code ranges ahead of a
// build step: there are several threads and entries to share, the program
// file is ready, and no relocation record moves what the ranges say.
bool CodeRangesReadAhead(size_t count, const ElfFile* file);

class UnitBases {
public:
    explicit UnitBases(ElfFile* file);
    // The unit's base address (ELF_GetUnitBaseAddr); false for a unit whose
    // root entry could not be read.
    bool Find(const DwarfUnit* unit, I64* base) const;

private:
    std::vector<std::pair<const DwarfUnit*, I64>> m_bases; // by unit
};
