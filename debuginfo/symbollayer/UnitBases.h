#pragma once
// The base address of every unit of the program file, looked up once on the
// opening thread (the look-up may read a unit's root entry) so that the load
// threads can read entries' code ranges ahead of a build step without
// changing the reader (AppendPeekedPiecesTo).
#include "foundation/Types.h"

#include <cstddef>
#include <utility>
#include <vector>

struct DwarfUnit;
struct ElfFile;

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
