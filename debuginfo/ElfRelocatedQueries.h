#pragma once
// The queries that hand out or take target addresses: each is the plain
// query when no relocation record exists; otherwise addresses going out are
// translated forward and addresses coming in are translated back first.
#include "debuginfo/ElfSymLoc.h"
#include "debuginfo/ElfSymbolQueries.h"

struct ElfFile;

U64 ELF_GetSymAddrRelocated(ELF_SYM_HANDLE handle);
// 0 for a file in no slot.
U64 ELF_GetSectionAddrRelocated(const ElfFile* file, U32 n);
// All ones for a file that is not ready.
U64 ELF_GetEntryPointRelocated(const ElfFile* file);
// pc is a target address; location lists are selected by its file address.
ELF_SYM_LOC ELF_GetSymLocsRelocated(ELF_SYM_HANDLE handle, U64 pc);
// A range is replaced only when both its start and its end translate.
int ELF_GetSymAddrRangesRelocated(ELF_SYM_HANDLE handle, int count, ElfAddrRange* ranges);
I64 ELF_FindFuncSymIndexRelocated(const ElfFile* file, U64 address, bool exact);
// The ELF reader's symbol lookup by a target address on the program file;
// -1 when it is not ready.
I64 ELF_FindSymIndexByAddr(U64 address, bool exact, U32 type);
I64 ELF_FindSymIndexByAddrIn(const ElfFile* file, U64 address, bool exact, U32 type);
