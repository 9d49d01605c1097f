/*
 * Joins the relocation table to the plain symbol queries, which work in the addresses the file was
 * linked for. Addresses found by a query pass through ELF_RelocateAddr on the way out; address
 * arguments pass through ELF_UnrelocateAddr before the search.
 */
#include "debuginfo/ElfRelocatedQueries.h"

#include "debuginfo/ElfFileLookups.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/ElfRelocation.h"
#include "debuginfo/SymbolLocation.h"
#include "foundation/AllOnes.h"

namespace {
} // namespace

U64 ELF_GetSymAddrRelocated(ELF_SYM_HANDLE handle)
{
    return ELF_RelocateAddr(ELF_GetSymAddr(handle), true, false);
}

U64 ELF_GetSectionAddrRelocated(const ElfFile* file, U32 n)
{
    // Returning here keeps the failure value 0 out of the translation, where a record covering
    // address 0 would shift it.
    if (ELF_FindSlot(file) < 0)
        return 0;
    return ELF_RelocateAddr(ELF_GetSectionAddr(file, n), true, false);
}

U64 ELF_GetEntryPointRelocated(const ElfFile* file)
{
    if (!ELF_IsFileReady(file))
        return U64_ALL_ONES;
    return ELF_RelocateAddr(ELF_GetEntryPoint(file), true, false);
}

ELF_SYM_LOC ELF_GetSymLocsRelocated(ELF_SYM_HANDLE handle, U64 pc)
{
    return ELF_RelocateLocs(ELF_GetSymLocs(handle, ELF_UnrelocateAddr(pc, 0)));
}

int ELF_GetSymAddrRangesRelocated(ELF_SYM_HANDLE handle, int count, ElfAddrRange* ranges)
{
    if (count <= 0)
        return 0;
    const int found = ELF_GetSymAddrRanges(handle, count, ranges);
    if (!ranges || !ELF_HasSymbolRelocations())
        return found;
    // The count found may exceed the room in ranges, so the loop stays within the entries the
    // caller provided.
    const int written = found < count ? found : count;
    for (int i = 0; i < written; ++i) {
        const U64 start = ELF_RelocateAddr(ranges[i].start, true, false);
        const U64 end = ELF_RelocateAddr(ranges[i].end, true, false);
        // With a record for [0x1000, 0x2000) and offset 0x100, the range 0x1800 to 0x1900 becomes
        // 0x1900 to 0x1A00.
        if (start != ranges[i].start && end != ranges[i].end) {
            ranges[i].start = start;
            ranges[i].end = end;
        }
    }
    return found;
}

I64 ELF_FindFuncSymIndexRelocated(const ElfFile* file, U64 address, bool exact)
{
    return ELF_FindFuncSymIndex(file, ELF_UnrelocateAddr(address, 0), exact);
}

I64 ELF_FindSymIndexByAddr(U64 address, bool exact, U32 type)
{
    return ELF_FindSymIndexByAddrIn(ELF_GetDebugProgramFile(), address, exact, type);
}

I64 ELF_FindSymIndexByAddrIn(const ElfFile* file, U64 address, bool exact, U32 type)
{
    if (!ELF_IsFileReady(file))
        return -1;
    return ELF_FindSymAtAddr(file, ELF_UnrelocateAddr(address, 0), exact, type);
}
