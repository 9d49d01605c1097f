#pragma once
// Symbol relocation: declarations that a range, a section or a symbol of the
// program runs at addresses shifted by an offset from those it was linked
// for. The records belong to the program file; records declared while no
// program file is open wait for the next one. Addresses handed out are translated forward (file address to target
// address); target addresses passed in are translated back before the debug
// information is searched. Without records every translation is the
// identity.
#include "debuginfo/ElfFile.h"
#include "debuginfo/ElfSymLoc.h"
#include "foundation/Types.h"


// Appends a record for the range text ("*", "start-end", a section name or a
// symbol name of the current file); a text that does not resolve gives the
// empty range [0, 0). Always 0.
int ELF_AddSymbolRelocation(const char* rangeText, I64 offset);
// 0 with record->start and *end set, -1 when the text resolves to nothing.
int ELF_ParseRelocRange(const char* rangeText, ELF_RELOC_RECORD* record, U64* end);

// File address to target address. startInclusive selects the window
// [start, end) (for start addresses), endInclusive the window (start, end]
// (for end addresses). All ones stays all ones.
U64 ELF_RelocateAddr(U64 address, bool startInclusive, bool endInclusive);
// The usual forward translation of a start address: window [start, end).
inline U64 ELF_RelocateStartAddr(U64 address) { return ELF_RelocateAddr(address, true, false); }
// Target address to file address; endExtension 1 also accepts the address
// just past a record's target range. All ones stays all ones.
U64 ELF_UnrelocateAddr(U64 address, int endExtension);
// The same against the records of the given program file (those waiting for
// the next program file when null), for callers that hold that file.
U64 ELF_UnrelocateAddrIn(const ElfFile* program, U64 address, int endExtension);
// The location with every counted piece's address and inner address
// translated forward.
ELF_SYM_LOC ELF_RelocateLocs(const ELF_SYM_LOC& loc);

// The table, in insertion order.
bool ELF_HasSymbolRelocations();
U32 ELF_GetSymbolRelocationCount();
const ELF_RELOC_RECORD* ELF_GetSymbolRelocation(U32 n);
void ELF_ClearSymbolRelocations();
// The file being opened as the program takes the records in force (the
// previous program file's, else those declared while none was open) and
// resolves every record with a range text again against itself; a record
// that no longer resolves keeps its range. The records go with the file.
void ELF_ReapplySymbolRelocations(ElfFile* file);
