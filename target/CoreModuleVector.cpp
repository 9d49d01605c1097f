// The vector table and the analysis of the program's code sections.
#include "target/CoreModule.h"
#include "foundation/AllOnes.h"
#include "target/CoreModuleState.h"

#include "debuginfo/ElfFile.h"
#include "debuginfo/ElfFileLookups.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/ElfRelocatedQueries.h"

#include <QByteArray>

#include <algorithm>

namespace Core {

using namespace detail;

namespace {

constexpr U32 SHT_PROGBITS_TYPE = 1;
constexpr int kMaxSectionNameChars = 999;

constexpr U64 SHF_WRITE_FLAG = 1;
// The Cortex-M memory map's regions for RAM: SRAM and external RAM.
constexpr U64 kSramStart = 0x20000000;
constexpr U64 kSramEnd = 0x40000000;
constexpr U64 kExternalRamStart = 0x60000000;
constexpr U64 kExternalRamEnd = 0xA0000000;

// Clears the busy flag on every way out of the walk.
struct BusyScope {
    BusyScope() { State().busy.store(true); }
    ~BusyScope() { State().busy.store(false); }
};

// Whether an allocated section with all these flags holds the address; a
// section's end counts when endIncluded is set (a stack's top is there).
bool InAllocatedSection(const ElfFile* file, U64 address, U64 flags, bool endIncluded)
{
    const U32 count = ELF_GetNumSections(file);
    for (U32 i = 1; i < count; ++i) {
        const U64 sectionFlags = ELF_GetSectionFlags(file, i);
        if (!(sectionFlags & SHF_ALLOC) || (sectionFlags & flags) != flags)
            continue;
        const U64 start = ELF_GetSectionAddrRelocated(file, i);
        const U64 size = ELF_GetSectionSize(file, i);
        if (start == U64_ALL_ONES || address < start)
            continue;
        if (address - start < size || (endIncluded && address - start == size))
            return true;
    }
    return false;
}

// The loaded image's section whose load range holds the word at the load
// address: the bytes the program file puts there.
const ImageSection* LoadedSectionAt(U64 load)
{
    for (const ImageSection& s : Program().image.sections) {
        if (load >= s.record.loadAddress && s.record.size >= 4 && load - s.record.loadAddress <= s.record.size - 4)
            return &s;
    }
    return nullptr;
}

bool ReadLoadedWord(U64 load, U64* value)
{
    const ImageSection* s = LoadedSectionAt(load);
    if (!s)
        return false;
    const U8* bytes = s->bytes.data() + (load - s->record.loadAddress);
    const bool big = Program().codeByteOrder == CORE_BIG_ENDIAN;
    U64 v = 0;
    for (U32 i = 0; i < 4; ++i)
        v = (v << 8) | bytes[big ? i : 3 - i];
    *value = v;
    return true;
}

// Whether the words loaded at the address are what a Cortex-M core reads at
// reset: the initial stack pointer, in RAM, then the reset handler's
// address with the Thumb bit, in code.
bool StartsWithResetVectors(const ElfFile* file, U64 load)
{
    U64 stack = 0;
    U64 reset = 0;
    if (!file || !ReadLoadedWord(load, &stack) || !ReadLoadedWord(load + 4, &reset))
        return false;
    const bool inRam = (stack >= kSramStart && stack <= kSramEnd)
        || (stack >= kExternalRamStart && stack <= kExternalRamEnd)
        || InAllocatedSection(file, stack, SHF_WRITE_FLAG, true);
    if (stack == 0 || (stack & 3) != 0 || !inRam)
        return false;
    return (reset & 1) != 0 && InAllocatedSection(file, reset & ~U64(1), SHF_EXECINSTR, false);
}

bool IsNamedVectorTable(const ElfFile* file, U32 sectionIndex)
{
    const char* name = ELF_GetSectionName(file, sectionIndex);
    if (!name)
        return false;
    const QByteArray lower = QByteArray(name, int(strnlen(name, kMaxSectionNameChars))).toLower();
    return lower.contains("vector") || lower.contains(".interrupts");
}

} // namespace

bool IsVectorTableSection(U32 sectionIndex)
{
    const ElfFile* file = Program().file;
    if (!file)
        return false;
    if (sectionIndex >= ELF_GetNumSections(file) || ELF_GetSectionType(file, sectionIndex) != SHT_PROGBITS_TYPE)
        return false;
    // A section the program does not occupy holds no table the core reads.
    const U64 flags = ELF_GetSectionFlags(file, sectionIndex);
    if (!(flags & SHF_ALLOC))
        return false;
    return (flags & SHF_EXECINSTR) || IsNamedVectorTable(file, sectionIndex);
}

namespace {

// Whether the section is a copy the start-up makes: it runs where it was
// not loaded.
bool IsCopiedSection(const ElfFile* file, U32 sectionIndex)
{
    const U64 run = ELF_GetSectionAddrRelocated(file, sectionIndex);
    const U64 size = ELF_GetSectionSize(file, sectionIndex);
    for (const ImageSection& s : Program().image.sections) {
        if (run >= s.record.runAddress && run - s.record.runAddress < std::max<U64>(s.record.size, 1)
            && size <= s.record.size - std::min(s.record.size, run - s.record.runAddress))
            return s.record.loadAddress != s.record.runAddress;
    }
    return false;
}

} // namespace

int DetectVectorTable(U64* address)
{
    if (!address)
        return -1;
    ItemsReadLock lock;
    const ProgramData& program = Program();
    // The core reads its table at reset from the boot address of the
    // loaded image, the start of what is loaded; a copy the start-up makes
    // elsewhere for the table register holds the same handlers, or none the
    // program had when it was loaded.
    const U64 boot = program.image.lowestLoad;
    if (!program.image.sections.empty() && StartsWithResetVectors(program.file, boot)) {
        const ImageSection* s = LoadedSectionAt(boot);
        *address = s->record.runAddress + (boot - s->record.loadAddress);
        return 0;
    }
    const U64 lowestRun = program.image.lowestRun;
    bool found = false;
    U64 best = 0;
    const U32 count = ELF_GetNumSections(program.file);
    for (U32 i = 1; i < count; ++i) {
        if (!IsVectorTableSection(i) || IsCopiedSection(program.file, i))
            continue;
        const U64 start = ELF_GetSectionAddrRelocated(program.file, i);
        if (start < lowestRun)
            continue;
        if (!found || start < best) {
            best = start;
            found = true;
        }
    }
    *address = found ? best : lowestRun;
    return 0;
}

U64 AnalyzeProgramSections()
{
    const ElfFile* file = Program().file;
    const U32 alignment = GetInstAlignment();
    BusyScope busy;
    U64 analysed = 0;
    const U32 count = ELF_GetNumSections(file);
    for (U32 i = 1; i < count; ++i) {
        const U64 flags = ELF_GetSectionFlags(file, i);
        if (!(flags & SHF_EXECINSTR) || !(flags & SHF_ALLOC))
            continue;
        const U64 rangeStart = ELF_GetSectionAddrRelocated(file, i);
        const U64 size = ELF_GetSectionSize(file, i);
        if (rangeStart == U64_ALL_ONES || size == 0)
            continue;
        const U64 rangeEnd = rangeStart + std::min(size, U64_ALL_ONES - rangeStart);
        U64 pos = rangeStart;
        while (pos < rangeEnd) {
            I64 position = -1;
            const DataItem* item = ItemAt(pos, &position);
            U64 regionStart = pos;
            U64 regionEnd = rangeEnd;
            bool code = true;
            if (item) {
                regionStart = std::max(rangeStart, item->address);
                regionEnd = std::min(ItemEnd(position), rangeEnd);
                code = item->kind != 1;
            }
            if (regionStart >= regionEnd || regionEnd <= pos) {
                if (pos > U64_ALL_ONES - alignment)
                    break;
                pos += alignment;
                continue;
            }
            if (code)
                analysed += AnalyzeAdd(regionStart, regionEnd, ELF_GetProgramBytesIn(file, regionStart, regionEnd));
            pos = regionEnd;
        }
    }
    return analysed;
}

bool IsAnalyzingSections()
{
    return State().busy.load();
}

} // namespace Core
