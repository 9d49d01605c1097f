#pragma once
// The program-file queries the core module relies on, over one open file:
// thin forms of the ELF reader's and the symbol layer's lookups, with symbol
// relocation applied where addresses go in or out.
#include "foundation/Types.h"

#include <vector>

struct ElfFile;

namespace CoreElf {

struct Segment {
    U64 start = 0;
    U64 size = 0;
};

U32 NumSymbols(const ElfFile* file);
U32 SymType(const ElfFile* file, U32 index);
U32 SymBinding(const ElfFile* file, U32 index);
// The symbol's section index; -1 for none (undefined, absolute, common) or
// an invalid index.
I32 SymSectionIndex(const ElfFile* file, U32 index);
const char* SymName(const ElfFile* file, U32 index);
// Value (aligned for functions) with the relocation applied; all ones when
// the index is not valid.
U64 SymAddrRelocated(const ElfFile* file, U32 index);
// Size clipped so that address + size does not pass all ones; 0 when invalid.
U64 SymSize(const ElfFile* file, U32 index);

// The allocated section that holds the (target) address; -1 none.
I32 FindSectionByAddr(const ElfFile* file, U64 address);
U64 SectionAddrRelocated(const ElfFile* file, U32 index);
// The file bytes that back the whole target range [start, end) inside one
// segment; null when none does or the range is empty.
const U8* ProgramDataPtr(const ElfFile* file, U64 start, U64 end);

// Highest end (relocated) of the file's function symbols.
U64 ProgramCodeEnd(const ElfFile* file);
// The loadable segments (virtual address, memory size).
std::vector<Segment> LoadSegments(const ElfFile* file);

I64 FindFuncSymIndex(const ElfFile* file, U64 address, bool exact);
I64 FindSymIndexByAddr(const ElfFile* file, U64 address, bool exact, U32 type);
// Index of the symbol that a relocation entry at the address names, with its
// demangled name and relocated address; -1 when none.
I64 FindRelocSymbol(const ElfFile* file, U64 address, const char** name, U64* symbolAddress);

U64 RelocateAddr(U64 address);
U64 UnrelocateAddr(U64 address);

} // namespace CoreElf
