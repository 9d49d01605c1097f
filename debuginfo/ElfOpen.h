#pragma once
// Opening and closing program files: two open-file slots, the state that
// blocks every query while a file is being opened or freed, the DWARF reader's
// error handler and the section provider over an open file.
#include "debuginfo/DwarfContext.h"
#include "debuginfo/DwarfError.h"
#include "debuginfo/ElfCoreInfo.h"
#include "debuginfo/ElfFile.h"

constexpr int ELF_MaxOpenFiles = 2;

// The open file, or null; errors go through the error sink. The file keeps
// its own copy of the settings.
ElfFile* ELF_Open(const char* path, bool withDebugInfo, const ElfReaderSettings& settings = {});
int ELF_LoadDebugInfo(ElfFile* file);
void ELF_FreeFile(ElfFile* file);
void ELF_Close(ElfFile* file);
// Reads now the debug sections the open left to their first request
// (location and range lists, call-frame rules, macros), so that their first
// use does not wait for the file; any thread, while the file stays open.
void ELF_ReadWaitingDebugSections(ElfFile* file);

// 0 or 1 for a file in a slot, -1 otherwise.
int ELF_FindSlot(const ElfFile* file);
ElfFile* ELF_GetSlotFile(int slot);
bool ELF_IsOpening();
bool ELF_IsClosing();
bool ELF_IsOpenOrCloseInProgress();
// The file the queries without a file argument read on this thread: the
// one put in force there, else the current one.
ElfFile* ELF_GetCurrentFile();
void ELF_SetCurrentFile(ElfFile* file);
// Puts a file in force for the calling thread's queries without a file
// argument, whichever is current for the others (null: the current one
// again); hands back the one it replaces.
ElfFile* ELF_SetFileInForceOnThisThread(ElfFile* file);
// The file last opened with debug information while it is open, else null.
ElfFile* ELF_GetDebugProgramFile();
// Makes an open file the program file again after another was opened beside
// it (each open marks its own file).
void ELF_SetDebugProgramFile(ElfFile* file);

// Files beyond the reader's 32-bit sizes are refused with error 61.
constexpr U64 ELF_MaxFileSize = 0xFFFFFFFFull;
// A file this large, opened with its debug information, has its records
// fill more than one arena block.
constexpr U64 ELF_LargeProgramFileSize = U64{4} << 20;

// The DWARF reader's error handler: turns a reader error into a report for
// the error sink and clears the detail record.
void ELF_DwarfErrorHandler(DwarfErrorRecord record, void* argument);

// The section provider over an open file (the handle is the ElfFile).
int ELF_DwarfGetSectionInfo(void* file, U16 index, DwarfSectionInfo* info, int* error);
int ELF_DwarfGetByteOrder(void* file);
U8 ELF_DwarfGetPointerSize(void* file);
U32 ELF_DwarfGetSectionCount(void* file);
int ELF_DwarfLoadSection(void* file, U16 index, const U8** data, int* error);
int ELF_DwarfCanLoadSection(void* file, U16 index, int* error);
// Non-zero when an allocated executable section holds the address.
int ELF_DwarfIsCodeAddress(void* file, U64 address);
// Non-zero when code of the symbol table starts at the address: a function
// or a label of a code section and no data object there (or the file has
// no symbols).
int ELF_DwarfIsCodeStart(void* file, U64 address);
const DwarfSectionProvider* ELF_DwarfSectionProvider();
