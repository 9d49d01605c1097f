#pragma once
// Questions about the program file as a whole (machine, class, load address,
// sections by name or address, relocation entries, symbols by demangled name,
// the file bytes behind a target address range, the real-time transfer
// control block) and the tables ELF_Open builds after loading a program with
// debug information: the segment table, the symbol span and the byte order.
//
// Queries without a file argument work on the current file, except where a
// comment names the program file (the one last opened with debug
// information). Each query that takes a file has an "In" form used by callers
// that hold a file of their own.
#include "debuginfo/SymbolHandle.h"

#include <vector>

struct ElfFile;

// One program header of the program file.
struct ElfSegmentRow {
    U64 virtualAddress = 0;
    U64 physicalAddress = 0;
    U64 fileSize = 0;
    U32 type = 0;
    const U8* data = nullptr;
};

// The ELF symbols' extent: lowest address and highest end (address + size),
// translated forward; codeEnd is the highest end of the function symbols.
struct ElfSymbolSpan {
    U32 count = 0;
    U64 lowest = 0;
    U64 highestEnd = 0;
    U64 codeEnd = 0;
};

// File information.
const U8* ELF_GetFileData(const ElfFile* file);
int ELF_GetFileClassChecked(const ElfFile* file);
// e_machine of the program file; 0 without one.
U32 ELF_GetMachine();
U64 ELF_GetProgramLoadAddr(const ElfFile* file);
U64 ELF_GetSectionFlagsChecked(const ElfFile* file, U32 n);
U64 ELF_GetSectionSizeChecked(const ElfFile* file, U32 n);
U64 ELF_GetSectionAddrChecked(const ElfFile* file, U32 n);

// The file last opened with debug information while it is open, else null.
ElfFile* ELF_GetDebugProgramFile();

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

// Load steps run by ELF_Open on the current file.
void ELF_BuildSegmentTable();
void ELF_UpdateEndianFlag();
void ELF_ComputeSymbolSpan();
// Sets the program file (the file ELF_Open just loaded with debug
// information) and runs the three load steps.
void ELF_FinishProgramLoad(ElfFile* file);
// Drops the tables above and the relocation records when the program file
// is freed; other files leave them alone.
void ELF_ReleaseProgramTables(const ElfFile* file);

const std::vector<ElfSegmentRow>& ELF_GetSegmentTable();
ElfSymbolSpan ELF_GetSymbolSpan();
bool ELF_IsBigEndian();
// The same rows and span computed for any open file.
std::vector<ElfSegmentRow> ELF_ReadSegmentRows(const ElfFile* file);
ElfSymbolSpan ELF_ComputeSymbolSpanOf(const ElfFile* file);
