/*
 * Answers the core module's questions about an ELF file's symbols, sections, segments and program
 * bytes through the ELF reader. Most queries first pass IsOpen and give a neutral value, such as
 * 0, -1 or null, when the file cannot be used. Symbol and segment addresses are relocated before
 * they are handed out, with RelocateAddr as the shared step.
 */
#include "target/CoreModuleElf.h"

#include "debuginfo/ElfFileLookups.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/ElfRelocatedQueries.h"
#include "debuginfo/ElfRelocation.h"

namespace CoreElf {

namespace {
// Serves both as the "no address" mark and as the top of the address space in the overflow checks.
constexpr U64 AllOnes = ~U64(0);
// ELF reserves section indexes from here up for special meanings, such as absolute symbols, so
// they are not positions in the section table.
constexpr U16 SHN_LORESERVE = 0xFF00;

bool IsOpen(const ElfFile* file)
{
    // A file counts as not open while an open or close is in progress, even if it has a slot.
    return file && ELF_FindSlot(file) >= 0 && !ELF_IsOpenOrCloseInProgress();
}
} // namespace

U32 NumSymbols(const ElfFile* file)
{
    return IsOpen(file) ? ELF_GetSymCount(file) : 0;
}

U32 SymType(const ElfFile* file, U32 index)
{
    // ELF symbol types have four bits (0 to 15), so 0xFFFF cannot be mistaken for a real one.
    return IsOpen(file) && index < ELF_GetSymCount(file) ? ELF_GetSymTypeByIndex(file, index) : 0xFFFF;
}

U32 SymBinding(const ElfFile* file, U32 index)
{
    // 16 is likewise one above the highest four-bit binding.
    return IsOpen(file) && index < ELF_GetSymCount(file) ? ELF_GetSymBindByIndex(file, index) : 16;
}

I32 SymSectionIndex(const ElfFile* file, U32 index)
{
    const ElfSymbol* s = IsOpen(file) ? ELF_GetSymRecord(file, index) : nullptr;
    // Index 0 marks an undefined symbol, which belongs to no section.
    if (!s || s->shndx == 0 || s->shndx >= SHN_LORESERVE)
        return -1;
    return s->shndx;
}

const char* SymName(const ElfFile* file, U32 index)
{
    return IsOpen(file) ? ELF_GetSymNameByIndex(file, index) : nullptr;
}

U64 SymAddrRelocated(const ElfFile* file, U32 index)
{
    if (!IsOpen(file) || index >= ELF_GetSymCount(file))
        return AllOnes;
    return RelocateAddr(ELF_GetSymAddrByIndex(file, index));
}

U64 SymSize(const ElfFile* file, U32 index)
{
    const ElfSymbol* s = IsOpen(file) ? ELF_GetSymRecord(file, index) : nullptr;
    if (!s)
        return 0;
    const U64 address = ELF_GetSymRecordAddr(s);
    if (address == AllOnes)
        return 0;
    // Caps the size so that address plus size cannot wrap. At address 0xFFFFFFFFFFFFFFF0 the room
    // is 0xF, so a size of 0x20 is returned as 0xF.
    const U64 room = AllOnes - address;
    return s->size < room ? s->size : room;
}

I32 FindSectionByAddr(const ElfFile* file, U64 address)
{
    if (!IsOpen(file))
        return -1;
    return ELF_FindSectionByAddrIn(file, address, false, -1);
}

U64 SectionAddrRelocated(const ElfFile* file, U32 index)
{
    return ELF_GetSectionAddrRelocated(file, index);
}

const U8* ProgramDataPtr(const ElfFile* file, U64 start, U64 end)
{
    if (!IsOpen(file))
        return nullptr;
    return ELF_GetProgramBytesIn(file, start, end);
}

U64 ProgramCodeEnd(const ElfFile* file)
{
    if (!IsOpen(file))
        return 0;
    // ELF_GetSymbolSpan takes no file, so it answers for the debug program only; the span of
    // another file is computed from that file.
    if (file == ELF_GetDebugProgramFile())
        return ELF_GetSymbolSpan().codeEnd;
    return ELF_ComputeSymbolSpanOf(file).codeEnd;
}

std::vector<Segment> LoadSegments(const ElfFile* file)
{
    std::vector<Segment> result;
    if (!IsOpen(file) || !file->segments)
        return result;
    const U32 count = ELF_GetNumSegments(file);
    for (U32 i = 0; i < count; ++i) {
        const ElfProgramHeader& p = file->segments[i];
        // The subtraction tests for a wrapping end without overflowing itself: vaddr
        // 0xFFFFFFFFFFFFF000 with memsz 0x1000 is skipped. Using memsz keeps segments that have no
        // bytes in the file, such as zero-filled data.
        if (p.type != PT_LOAD || p.memsz == 0 || p.vaddr > AllOnes - p.memsz)
            continue;
        result.push_back({RelocateAddr(p.vaddr), p.memsz});
    }
    return result;
}

I64 FindFuncSymIndex(const ElfFile* file, U64 address, bool exact)
{
    // The reader's function alignment (set by the core module) decides here,
    // as it does for every address this module hands out.
    if (!IsOpen(file) || !ELF_IsFileReady(file) || address == AllOnes)
        return -1;
    // The lookup gives a position among the functions, which must be turned into a symbol index
    // before the symbol's address can be read.
    const I64 pos = ELF_FindFuncPos(file, address);
    if (pos < 0)
        return -1;
    const I64 index = ELF_FuncIndexToSym(file, static_cast<U64>(pos));
    if (index < 0)
        return -1;
    const U64 start = ELF_GetSymAddrByIndex(file, static_cast<U32>(index));
    // The aligned address is compared, not the raw one. With start 0x1000 and key 0x1010 the
    // function is found when exact is false and refused when it is true.
    const U64 key = ELF_AlignFuncAddr(address);
    if (start > key || (exact && start != key))
        return -1;
    return index;
}

I64 FindSymIndexByAddr(const ElfFile* file, U64 address, bool exact, U32 type)
{
    if (!IsOpen(file))
        return -1;
    return ELF_FindSymIndexByAddrIn(file, address, exact, type);
}

I64 FindRelocSymbol(const ElfFile* file, U64 address, const char** name, U64* symbolAddress)
{
    if (!IsOpen(file))
        return -1;
    return ELF_FindRelocSymbolIn(file, address, name, symbolAddress);
}

U64 RelocateAddr(U64 address)
{
    return ELF_RelocateAddr(address, true, false);
}

U64 UnrelocateAddr(U64 address)
{
    return ELF_UnrelocateAddr(address, 0);
}

} // namespace CoreElf
