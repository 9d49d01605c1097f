#pragma once
// The ELF program file reader: the four reading steps that ELF_Open runs on a
// file image, and the low-level queries on headers, sections, segments,
// relocation entries and symbols.
//
// The file image is outside input. Every offset, size, count, entry size,
// name offset and string index is checked against the image through
// DataReader; a table that does not fit the image fails its reading step with
// error 63 ("error reading file data"), and a query that would read outside
// it answers its none value.
#include "debuginfo/ElfErrors.h"
#include "debuginfo/ElfFile.h"

#include <functional>

// Reading steps: 0, or -1 after reporting an error.
int ELF_ReadHeader(ElfFile* file);
int ELF_ReadProgramHeaders(ElfFile* file);
int ELF_ReadSectionHeaders(ElfFile* file);
int ELF_ReadSymbols(ElfFile* file);

U32 ELF_GetFuncAddrAlignment(const ElfFile* file);
U64 ELF_AlignFuncAddr(const ElfFile* file, U64 value);

// Header and file.
int ELF_GetFileClass(const ElfFile* file);
int ELF_GetEndianness(const ElfFile* file);
U64 ELF_GetEntryPoint(const ElfFile* file);
// The start of the file's image: its header, and the bytes the section and
// segment queries have handed out; the rest is read on request only.
const U8* ELF_GetFileImage(const ElfFile* file);
bool ELF_IsFileReady(const ElfFile* file);

// Sections.
U32 ELF_GetNumSections(const ElfFile* file);
U64 ELF_GetSectionAddr(const ElfFile* file, U32 index);
U64 ELF_GetSectionEntSize(const ElfFile* file, U32 index);
U64 ELF_GetSectionFlags(const ElfFile* file, U32 index);
U64 ELF_GetSectionOffset(const ElfFile* file, U32 index);
U64 ELF_GetSectionSize(const ElfFile* file, U32 index);
U32 ELF_GetSectionType(const ElfFile* file, U32 index);
// The section's bytes in the image, read from the file on the first request
// (any thread); null when it has none there (no-bits sections, sections that
// do not fit the file) or they cannot be read (reported once: error 63, or 61
// when the file's size has changed since it was opened).
const U8* ELF_GetSectionData(const ElfFile* file, U32 index);
// Whether the section has bytes in the file, without reading them.
bool ELF_SectionHasData(const ElfFile* file, U32 index);
const char* ELF_GetSectionName(const ElfFile* file, U32 index);
int ELF_FindSection(const ElfFile* file, const char* name);

// Segments (program headers).
U32 ELF_GetNumSegments(const ElfFile* file);
U64 ELF_GetSegmentFileSize(const ElfFile* file, U32 index);
U32 ELF_GetSegmentType(const ElfFile* file, U32 index);
U64 ELF_GetSegmentVirtAddr(const ElfFile* file, U32 index);
U64 ELF_GetSegmentPhysAddr(const ElfFile* file, U32 index);
// Read on the first request, as ELF_GetSectionData.
const U8* ELF_GetSegmentData(const ElfFile* file, U32 index);
U64 ELF_GetSegmentDataOffset(const ElfFile* file, U32 index);

// Relocation entries.
int ELF_GetRelocEntry(const ElfFile* file, U32 sectionIndex, U64 n, ElfRelocEntry* entry);
int ELF_DecodeRelocEntry(const ElfFile* file, U32 sectionType, const U8* data, U64 size,
                         ElfRelocEntry* entry);

// Symbols by table index.
U32 ELF_GetSymCount(const ElfFile* file);
const ElfSymbol* ELF_GetSymRecord(const ElfFile* file, U32 index);
U32 ELF_GetSymTypeByIndex(const ElfFile* file, U32 index);
U32 ELF_GetSymBindByIndex(const ElfFile* file, U32 index);
U64 ELF_GetSymAddrByIndex(const ElfFile* file, U32 index);
const char* ELF_GetSymNameByIndex(const ElfFile* file, U32 index);
U64 ELF_GetSymRecordAddr(const ElfFile* file, const ElfSymbol* symbol);
U64 ELF_MakeSymHandle(const ElfFile* file, U32 index);

// Index queries.
I64 ELF_SortedToSym(const ElfFile* file, U64 position);
I64 ELF_FuncIndexToSym(const ElfFile* file, U64 position);
I64 ELF_FindSortedPos(const ElfFile* file, U64 address);
// Whether a symbol of no type with this name is a label that heads code
// or data: mapping symbols ("$t", "$d", "$x...") and the assembler's local
// labels (".L...") are not.
bool ELF_IsLabelName(const char* name);
// Where code that starts at value (as the file has it) in the section ends
// at the latest: the next function symbol above it, or the next object or
// label of the section above it (mapping symbols and the assembler's local
// labels left out); limit when none lies below limit.
U64 ELF_NextSymbolStart(const ElfFile* file, U64 value, U32 section, U64 limit);
// Ends each function symbol the file gave no size at codeEnd(its address),
// where that comes before the end the reader gave it (codeEnd answers all
// ones for no bound). Addresses as the file has them.
void ELF_BoundUnsizedFunctions(ElfFile* file, const std::function<U64(U64)>& codeEnd);
I64 ELF_FindFuncPos(const ElfFile* file, U64 address);
I64 ELF_FindFileSymPos(const ElfFile* file, U64 symbolIndex);
I64 ELF_FindSymAtAddr(const ElfFile* file, U64 address, bool exact, U32 typeFilter);
// The ordering of the address-sorted index: the value, aligned for
// function types.
int ELF_CompareSymAddr(const ElfFile* file, const ElfSymbol* a, const ElfSymbol* b);

// Room for the symbol array or one of its indexes: from the file's symbol
// area while it lasts, else from its arena; null when out of memory.
void* ELF_TakeSymbolMemory(ElfFile* file, U64 bytes);

// The indexes ELF_ReadSymbols builds over the symbol array it has read:
// address-sorted, functions, file symbols.
int ELF_BuildSymbolIndexes(ElfFile* file);
int ELF_BuildFuncIndex(ElfFile* file);
int ELF_BuildFileSymIndex(ElfFile* file);
