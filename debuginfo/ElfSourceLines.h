#pragma once
// Compilation units, source files, the line table and the preprocessor
// macros of an open program file. Rows and macro records are the DWARF
// reader's; the file keeps pointers to them in two lists built at load.
#include "foundation/Types.h"

struct DebugInfoEntry;
struct DwarfMacroEntry;
struct ElfFile;

struct ElfSrcLine {
    U32 line = 0;
    U32 column = 0;
    // File number plus the section offset of the row's unit: equal keys
    // are the same file of the same unit.
    U32 fileKey = 0;
    U64 address = 0;
    // Bit 0 basic block, bit 1 is a statement, bit 2 end of sequence; the
    // other bits are the caller's.
    U32 flags = 0;
    const char* fileName = ""; // the reader's; empty when it cannot be had
};

enum : U32 { ELF_LINE_BASIC_BLOCK = 1, ELF_LINE_IS_STMT = 2, ELF_LINE_END_SEQUENCE = 4 };

// Line table.
int ELF_CollectSrcLines(ElfFile* file, DebugInfoEntry* root);
// The loader's step: the macros (warning 47). The line programs are run
// when rows are first asked for: by unit, or all of them in unit order for
// the rows by number (warning 46 for each unit that fails).
void ELF_CollectLinesAndMacros(ElfFile* file, I64* linesMs, I64* macroMs);
// The rows of compilation unit n (ELF_GetCompileUnitDie) in program order:
// how many (0 without any; warning 46 when they cannot be read), and rows
// first, first + 1, ... into records as ELF_GetSrcLines gives them.
U64 ELF_GetCompileUnitSrcLineCount(ElfFile* file, U64 n);
U64 ELF_GetCompileUnitSrcLines(ElfFile* file, U64 n, U64 first, ElfSrcLine* records, U64 count);
// Where the code that unit n's line table covers from address (as the file
// has it) ends: the end of the sequence whose rows start at or below it and
// end above it; all ones when none of the unit's sequences holds it.
U64 ELF_GetCompileUnitLineCodeEnd(ElfFile* file, U64 n, U64 address);
// Every unit's rows by number.
U64 ELF_GetNumSrcLines();
int ELF_GetSrcLine(ElfFile* file, U64 n, ElfSrcLine* record);
// Rows first, first + 1, ... into records, as ELF_GetSrcLine gives them,
// stopping after count or at the first it cannot give: how many were given.
U64 ELF_GetSrcLines(ElfFile* file, U64 first, ElfSrcLine* records, U64 count);

// Units and files.
const char* ELF_GetCompileUnitDir(ElfFile* file, U64 n);
U64 ELF_GetCompileUnitFileCount(ElfFile* file, U64 n);
const char* ELF_GetCompileUnitFileName(ElfFile* file, U64 n, U64 j);
const char* ELF_GetProducer(ElfFile* file);
const char* ELF_GetDieFileName(DebugInfoEntry* entry, U32 attribute);
int ELF_IsRelativePath(const char* text);
int ELF_IsPseudoSourceFile(const char* text);

// Macros.
int ELF_CollectMacros(ElfFile* file);
U64 ELF_GetNumMacros();
const DwarfMacroEntry* ELF_GetMacro(U64 n);

// Frees both lists (the records stay the reader's).
void ELF_FreeSourceLists(ElfFile* file);
