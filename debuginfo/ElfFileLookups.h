#pragma once
// Questions about the program file as a whole (machine, class, load address,
// sections by name or address, relocation entries, symbols by demangled name,
// the file bytes behind a target address range, the real-time transfer
// control block) and the tables ELF_Open builds into a program it loads with
// debug information: the segment table, the symbol span and the byte order.
//
// Queries without a file argument work on the current file, except where a
// comment names the program file (the one last opened with debug
// information). Each query that takes a file has an "In" form used by callers
// that hold a file of their own.
#include "debuginfo/ElfFile.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/SymbolHandle.h"

#include <vector>

struct ElfFile;

// File information.
const U8* ELF_GetFileData(const ElfFile* file);
int ELF_GetFileClassChecked(const ElfFile* file);
// e_machine of the program file; 0 without one.
U32 ELF_GetMachine();
U64 ELF_GetProgramLoadAddr(const ElfFile* file);
U64 ELF_GetSectionFlagsChecked(const ElfFile* file, U32 n);
U64 ELF_GetSectionSizeChecked(const ElfFile* file, U32 n);
U64 ELF_GetSectionAddrChecked(const ElfFile* file, U32 n);

// Sections and symbols of the current file.
int ELF_FindSectionIndexByName(const char* name);
// The first allocated section of the type (-1: any) whose relocated range
// holds the address; with inclusiveEnd its end address counts too. -1 none.
int ELF_FindSectionByAddr(U64 address, bool inclusiveEnd, I32 type);
int ELF_FindSectionByAddrIn(const ElfFile* file, U64 address, bool inclusiveEnd, I32 type);
// 0 with the relocation section for the section holding the address and the
// index of its entry at the address or the nearest one below; -1 otherwise.
int ELF_FindRelocEntry(U64 address, I32* relocSection, U64* entry);
int ELF_FindRelocEntryIn(const ElfFile* file, U64 address, I32* relocSection, U64* entry);
// The symbol named by the relocation entry exactly at the address, with its
// demangled name (shared buffer) and relocated address; -1 when none.
I64 ELF_FindRelocSymbol(U64 address, const char** name, U64* symbolAddress);
I64 ELF_FindRelocSymbolIn(const ElfFile* file, U64 address, const char** name, U64* symbolAddress);
I64 ELF_FindSymIndexByName(const char* name);
I64 ELF_FindSymIndexByNameIn(const ElfFile* file, const char* name);
// The handle's name, demangled when it is a C++ linkage name; null when the
// handle has no name.
const char* ELF_GetSymNameDemangled(ELF_SYM_HANDLE handle);

// The image bytes behind the target range [start, end) inside one segment
// of the program file; null when the range is empty or no segment holds it.
const U8* ELF_GetProgramBytes(U64 start, U64 end);
// The same over any open file's program headers.
const U8* ELF_GetProgramBytesIn(const ElfFile* file, U64 start, U64 end);

// Index in the file's global-variable list of "_MORVIK_VDX"; -1 none.
I64 ELF_FindVdxControlBlock(ElfFile* file);

// The last step of ELF_Open with debug information: the file's program
// tables (segment rows, symbol span, byte order), from the file alone.
void ELF_BuildProgramTables(ElfFile* file);

// The program file's tables; empty without one.
const std::vector<ElfSegmentRow>& ELF_GetSegmentTable();
ElfSymbolSpan ELF_GetSymbolSpan();
bool ELF_IsBigEndian();
// The same rows and span computed for any open file.
std::vector<ElfSegmentRow> ELF_ReadSegmentRows(const ElfFile* file);
ElfSymbolSpan ELF_ComputeSymbolSpanOf(const ElfFile* file);
