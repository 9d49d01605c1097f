// File-level lookups over the program file and the tables built after it is
// loaded with debug information.
#include "debuginfo/ElfFileLookups.h"

#include "debuginfo/ElfDemangle.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/ElfRelocatedQueries.h"
#include "debuginfo/ElfRelocation.h"
#include "debuginfo/ElfSymbolQueries.h"
#include "debuginfo/UnitWalk.h"
#include "foundation/AllOnes.h"

#include <cstring>

namespace {
constexpr char VdxControlBlockName[] = "_MORVIK_VDX";

// Without a program file the callers get empty tables; they are static so that the returned
// reference stays valid.
const ElfProgramTables& programTables()
{
    static const ElfProgramTables none;
    const ElfFile* file = ELF_GetDebugProgramFile();
    return file ? file->program : none;
}

// The whole range has to lie in the file bytes of one loaded segment; a range that runs across two
// segments gives null, even if they adjoin.
const U8* findProgramBytes(const std::vector<ElfSegmentRow>& rows, U64 start, U64 end)
{
    if (end <= start || rows.empty())
        return nullptr;
    // Only the start is translated back to a file address and the length is kept, so the range is
    // taken to be shifted as a whole.
    const U64 fileStart = ELF_UnrelocateAddr(start, 1);
    const U64 length = end - start;
    for (const ElfSegmentRow& row : rows) {
        // Only what is loaded is program: other segments (the RISC-V
        // attributes at address 0) describe the file, not the memory.
        if (row.type != PT_LOAD || row.virtualAddress > fileStart || !row.data)
            continue;
        const U64 skip = fileStart - row.virtualAddress;
        // Written with subtractions so that nothing wraps: a row at 0x1000 with 0x40 file bytes
        // and a start of 0x1010 give skip 0x10, which leaves room for at most 0x30 bytes.
        if (skip <= row.fileSize && length <= row.fileSize - skip)
            return row.data + skip;
    }
    return nullptr;
}

// The relocation section (REL or RELA) whose target is the section; -1 none.
int relocSectionFor(const ElfFile* file, U32 section)
{
    const U32 count = ELF_GetNumSections(file);
    for (U32 i = 0; i < count; ++i) {
        const U32 type = ELF_GetSectionType(file, i);
        // In these two section types the info field holds the index of the section the entries
        // apply to; the first match is taken.
        if ((type == SHT_REL || type == SHT_RELA) && file->sections[i].info == section)
            return static_cast<int>(i);
    }
    return -1;
}
} // namespace

const U8* ELF_GetFileData(const ElfFile* file)
{
    return ELF_GetFileImage(file);
}

int ELF_GetFileClassChecked(const ElfFile* file)
{
    return ELF_GetFileClass(file);
}

U32 ELF_GetMachine()
{
    const ElfFile* file = ELF_GetDebugProgramFile();
    if (!file || !file->header)
        return 0;
    return file->header->machine;
}

// The lowest physical address of the loadable segments that have bytes in the file, or all ones
// when there is none. A segment with file size 0 has nothing to load, so its address does not
// count.
U64 ELF_GetProgramLoadAddr(const ElfFile* file)
{
    U64 lowest = U64_ALL_ONES;
    const U32 count = ELF_GetNumSegments(file);
    for (U32 i = 0; i < count; ++i) {
        if (ELF_GetSegmentType(file, i) != PT_LOAD || ELF_GetSegmentFileSize(file, i) == 0)
            continue;
        const U64 address = ELF_GetSegmentPhysAddr(file, i);
        if (address < lowest)
            lowest = address;
    }
    return lowest;
}

U64 ELF_GetSectionFlagsChecked(const ElfFile* file, U32 n)
{
    return ELF_IsFileReady(file) ? ELF_GetSectionFlags(file, n) : 0;
}

// Asks for a slot, not for readiness as the flags variant above does.
U64 ELF_GetSectionSizeChecked(const ElfFile* file, U32 n)
{
    return ELF_FindSlot(file) >= 0 ? ELF_GetSectionSize(file, n) : 0;
}

U64 ELF_GetSectionAddrChecked(const ElfFile* file, U32 n)
{
    return ELF_FindSlot(file) >= 0 ? ELF_GetSectionAddr(file, n) : 0;
}

int ELF_FindSectionIndexByName(const char* name)
{
    return ELF_FindSection(ELF_GetCurrentFile(), name);
}

int ELF_FindSectionByAddr(U64 address, bool inclusiveEnd, I32 type)
{
    return ELF_FindSectionByAddrIn(ELF_GetCurrentFile(), address, inclusiveEnd, type);
}

// The first match in section order wins. With inclusiveEnd, a section from 0x1000 of size 0x100
// also claims 0x1100, even if a later section in the table starts there. A negative type accepts
// every type.
int ELF_FindSectionByAddrIn(const ElfFile* file, U64 address, bool inclusiveEnd, I32 type)
{
    const U32 count = ELF_GetNumSections(file);
    for (U32 i = 0; i < count; ++i) {
        // Sections that take no memory have address 0 by convention; they
        // would otherwise claim low addresses.
        if (!(ELF_GetSectionFlags(file, i) & SHF_ALLOC))
            continue;
        if (type >= 0 && ELF_GetSectionType(file, i) != static_cast<U32>(type))
            continue;
        const U64 start = ELF_GetSectionAddrRelocated(file, i);
        if (start == U64_ALL_ONES || address < start)
            continue;
        U64 size = ELF_GetSectionSize(file, i);
        // Keeps start + size from wrapping: start 0xFFFFFFFFFFFFFFF0 with size 0x20 is cut to 0xF,
        // so the very last address matches only with inclusiveEnd.
        if (size > U64_ALL_ONES - start)
            size = U64_ALL_ONES - start;
        const U64 distance = address - start;
        if (distance < size || (inclusiveEnd && distance == size))
            return static_cast<int>(i);
    }
    return -1;
}

int ELF_FindRelocEntry(U64 address, I32* relocSection, U64* entry)
{
    return ELF_FindRelocEntryIn(ELF_GetCurrentFile(), address, relocSection, entry);
}

// Finds the section that holds the address, then the relocation section aimed at it, then the
// entry by binary search, which relies on entries in ascending offset order. The outputs are
// written only on success (0), and the entry found may lie below the address, so callers that need
// an exact hit must compare offsets themselves.
int ELF_FindRelocEntryIn(const ElfFile* file, U64 address, I32* relocSection, U64* entry)
{
    if (!ELF_IsFileReady(file))
        return -1;
    const int section = ELF_FindSectionByAddrIn(file, address, false, -1);
    if (section < 0)
        return -1;
    const int reloc = relocSectionFor(file, static_cast<U32>(section));
    if (reloc < 0)
        return -1;
    const U64 entrySize = ELF_GetSectionEntSize(file, static_cast<U32>(reloc));
    const U64 sectionSize = ELF_GetSectionSize(file, static_cast<U32>(reloc));
    if (entrySize == 0 || sectionSize == 0)
        return -1;
    // The division drops an incomplete entry at the end of the section.
    const U64 count = sectionSize / entrySize;
    // Floor search: the entry at the address, else the greatest one below.
    I64 floor = -1;
    U64 low = 0;
    U64 high = count;
    // With offsets 0x10, 0x20, 0x30 and address 0x28, mid 1 (0x20) becomes the floor, mid 2 (0x30)
    // lowers high to 2, and the loop ends with entry 1.
    while (low < high) {
        const U64 mid = low + (high - low) / 2;
        ElfRelocEntry e;
        if (ELF_GetRelocEntry(file, static_cast<U32>(reloc), mid, &e) != 0)
            return -1;
        if (e.offset == address) {
            floor = static_cast<I64>(mid);
            break;
        }
        if (e.offset < address) {
            floor = static_cast<I64>(mid);
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    // The floor is still -1 when the address lies below the first entry or there are no entries.
    if (floor < 0 || static_cast<U64>(floor) >= count)
        return -1;
    if (relocSection)
        *relocSection = reloc;
    if (entry)
        *entry = static_cast<U64>(floor);
    return 0;
}

I64 ELF_FindRelocSymbol(U64 address, const char** name, U64* symbolAddress)
{
    return ELF_FindRelocSymbolIn(ELF_GetCurrentFile(), address, name, symbolAddress);
}

I64 ELF_FindRelocSymbolIn(const ElfFile* file, U64 address, const char** name, U64* symbolAddress)
{
    I32 reloc = -1;
    U64 n = 0;
    if (ELF_FindRelocEntryIn(file, address, &reloc, &n) != 0)
        return -1;
    ElfRelocEntry e;
    // The search may have answered with an entry below the address; only one exactly at it names
    // the symbol.
    if (ELF_GetRelocEntry(file, static_cast<U32>(reloc), n, &e) != 0 || e.offset != address)
        return -1;
    const ELF_SYM_HANDLE handle = ELF_GetSymHandle(file, e.symbol);
    if (!handle)
        return -1;
    if (symbolAddress)
        *symbolAddress = ELF_GetSymAddrRelocated(handle);
    // The name may lie in the thread's demangling buffer, so it has to be copied before this
    // thread demangles another.
    if (name)
        *name = ELF_GetSymNameDemangled(handle);
    return e.symbol;
}

I64 ELF_FindSymIndexByName(const char* name)
{
    return ELF_FindSymIndexByNameIn(ELF_GetCurrentFile(), name);
}

// Compares demangled names, which carry no parameter lists: _Z3fooi is found as "foo" and not by
// its linkage name, and of several overloads the first in the table is returned. The name passed
// in must not lie in ELF_DemangleName's buffer, which this loop overwrites.
I64 ELF_FindSymIndexByNameIn(const ElfFile* file, const char* name)
{
    if (!name || !ELF_IsFileReady(file))
        return -1;
    const U32 count = ELF_GetSymCount(file);
    for (U32 i = 0; i < count; ++i) {
        const char* symbolName = ELF_DemangleName(ELF_GetSymNameByIndex(file, i));
        if (symbolName && std::strcmp(symbolName, name) == 0)
            return i;
    }
    return -1;
}

const char* ELF_GetSymNameDemangled(ELF_SYM_HANDLE handle)
{
    return ELF_DemangleName(ELF_GetSymName(handle));
}

const U8* ELF_GetProgramBytes(U64 start, U64 end)
{
    const ElfFile* file = ELF_GetDebugProgramFile();
    if (!file)
        return nullptr;
    return findProgramBytes(file->program.segments, start, end);
}

const U8* ELF_GetProgramBytesIn(const ElfFile* file, U64 start, U64 end)
{
    if (file && file == ELF_GetDebugProgramFile())
        return findProgramBytes(file->program.segments, start, end);
    // Any other file has its rows built anew on each call. The temporary table dies here, but the
    // result points to the segment's bytes and not into the table.
    return findProgramBytes(ELF_ReadSegmentRows(file), start, end);
}

// The answer is a position in the file's list of globals, not an entry key, so the list must be
// filled before this is called.
I64 ELF_FindVdxControlBlock(ElfFile* file)
{
    if (!ELF_IsFileReady(file))
        return -1;
    const U64 count = ELF_GetNumGlobals(file);
    for (U64 n = 0; n < count; ++n) {
        const char* name = ELF_GetEntryName(ELF_GetGlobalDie(file, n), 0);
        if (name && std::strcmp(name, VdxControlBlockName) == 0)
            return static_cast<I64>(n);
    }
    return -1;
}

std::vector<ElfSegmentRow> ELF_ReadSegmentRows(const ElfFile* file)
{
    std::vector<ElfSegmentRow> rows;
    if (!ELF_IsFileReady(file))
        return rows;
    const U32 count = ELF_GetNumSegments(file);
    // Rows keep the numbers of their program headers: a header skipped below leaves a default row
    // with null data, which findProgramBytes passes over.
    rows.resize(count);
    for (U32 i = 0; i < count; ++i) {
        const U64 virtualAddress = ELF_GetSegmentVirtAddr(file, i);
        const U64 physicalAddress = ELF_GetSegmentPhysAddr(file, i);
        if (virtualAddress == U64_ALL_ONES || physicalAddress == U64_ALL_ONES)
            continue;
        ElfSegmentRow& row = rows[i];
        row.virtualAddress = virtualAddress;
        row.physicalAddress = physicalAddress;
        row.fileSize = ELF_GetSegmentFileSize(file, i);
        row.type = ELF_GetSegmentType(file, i);
        row.data = ELF_GetSegmentData(file, i);
        // Bytes that lie outside the image are not there to hand out.
        if (!row.data)
            row.fileSize = 0;
    }
    return rows;
}

// A function at 0x100 of size 0x20 and an object at 0x200 of size 8 give lowest 0x100, highestEnd
// 0x208 and codeEnd 0x120. The count takes in symbols that the loop skips.
ElfSymbolSpan ELF_ComputeSymbolSpanOf(const ElfFile* file)
{
    ElfSymbolSpan span;
    span.count = ELF_GetSymCount(file);
    U64 lowest = U64_ALL_ONES;
    for (U32 i = 0; i < span.count; ++i) {
        const ElfSymbol* symbol = ELF_GetSymRecord(file, i);
        const U64 value = ELF_GetSymAddrByIndex(file, i);
        if (!symbol || value == U64_ALL_ONES)
            continue;
        const U64 start = ELF_RelocateAddr(value, true, false);
        // The size is cut so that the end cannot wrap to a low address and be lost from the
        // maximum.
        const U64 size = symbol->size < U64_ALL_ONES - start ? symbol->size : U64_ALL_ONES - start;
        const U64 end = start + size;
        if (start < lowest)
            lowest = start;
        if (end > span.highestEnd)
            span.highestEnd = end;
        const U32 type = ELF_GetSymTypeByIndex(file, i);
        if ((type == STT_FUNC || type == STT_PROC_FUNC) && end > span.codeEnd)
            span.codeEnd = end;
    }
    // Without a usable symbol the lowest address reads as 0, not as the search's starting value.
    span.lowest = lowest == U64_ALL_ONES ? 0 : lowest;
    return span;
}

// Fills what the getters below and ELF_GetProgramBytes answer from. The span is a snapshot made
// with the address translation in force at this call, so a later change of it does not move the
// span until the tables are built again.
void ELF_BuildProgramTables(ElfFile* file)
{
    if (!file)
        return;
    file->program.bigEndian = ELF_GetEndianness(file) == 1;
    file->program.segments = ELF_ReadSegmentRows(file);
    file->program.span = ELF_ComputeSymbolSpanOf(file);
}

// The reference leads into the program file's own table, so it must not be kept past a rebuild or
// the freeing of that file.
const std::vector<ElfSegmentRow>& ELF_GetSegmentTable()
{
    return programTables().segments;
}

ElfSymbolSpan ELF_GetSymbolSpan()
{
    return programTables().span;
}

bool ELF_IsBigEndian()
{
    return programTables().bigEndian;
}
