#pragma once
// Questions about one symbol handle (address, kind, name, size, section,
// address ranges, binding, compilation unit, enclosing scopes) and about a
// file's ELF symbol table as a whole. Both kinds of handle are accepted where
// both make sense; an invalid handle, a file that is not ready or missing
// data gives the query's fixed "none" value and reports nothing.
//
// Names come back in one shared buffer that the next name query overwrites:
// callers copy them at once.
#include "debuginfo/SymbolHandle.h"

struct DebugInfoEntry;
struct ElfFile;

// An address range [start, end).
struct ElfAddrRange {
    U64 start = 0;
    U64 end = 0;
};

constexpr int ELF_MaxScopeChain = 64;

// Handle queries; the none values are -1, 0xFFFF, null, 0, -1, 0, 16, 0.
U64 ELF_GetSymAddr(ELF_SYM_HANDLE handle);
U32 ELF_GetSymTag(ELF_SYM_HANDLE handle);
const char* ELF_GetSymName(ELF_SYM_HANDLE handle);
U64 ELF_GetSymSize(ELF_SYM_HANDLE handle);
I32 ELF_GetSymSectionIndex(ELF_SYM_HANDLE handle);
// The number of ranges found; at most count are written (ranges may be null).
int ELF_GetSymAddrRanges(ELF_SYM_HANDLE handle, int count, ElfAddrRange* ranges);
// The same of the debug-information entry at hand (a handle's ELF_GetDie).
int ELF_GetEntryAddrRanges(DebugInfoEntry* entry, int count, ElfAddrRange* ranges);
// The same for the usual entry with code (its own start and end or length,
// or its own range list) or without (neither, and no declaration), read
// without changing the reader, so from several threads while none writes:
// unitBase is ELF_GetUnitBaseAddr's for the entry. -1 when the entry needs
// ELF_GetEntryAddrRanges.
int ELF_PeekEntryAddrRanges(const DebugInfoEntry* entry, I64 unitBase, int count, ElfAddrRange* ranges);
U32 ELF_GetSymBinding(ELF_SYM_HANDLE handle);
ELF_SYM_HANDLE ELF_GetSymCompileUnit(ELF_SYM_HANDLE handle);
// The enclosing scopes of an entry, innermost first; handles (may be null)
// has room for ELF_MaxScopeChain.
int ELF_GetScopeChainOffsets(DebugInfoEntry* entry, ELF_SYM_HANDLE* handles);

// Entry queries.
const char* ELF_GetEntryName(DebugInfoEntry* entry, int depth = 0);
// 1 when DW_AT_low_pc/DW_AT_high_pc give a non-empty range (written when
// write is non-zero and range is not null), else 0.
int ELF_GetLowHighPc(DebugInfoEntry* entry, int write, ElfAddrRange* range);
// The number of ranges of DW_AT_ranges; at most count are written.
int ELF_GetRangesList(DebugInfoEntry* entry, int count, ElfAddrRange* ranges);

// File queries.
U32 ELF_GetNumSymbols(const ElfFile* file);
U32 ELF_GetNumFuncSymbols(const ElfFile* file);
I64 ELF_FindFuncSymIndex(const ElfFile* file, U64 address, bool exact);
// Over the current file's ELF symbols of that type.
U64 ELF_GetLargestSymSize(U32 type);
