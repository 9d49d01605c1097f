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

// Clears the busy flag on every way out of the walk.
struct BusyScope {
    BusyScope() { State().busy.store(true); }
    ~BusyScope() { State().busy.store(false); }
};

} // namespace

bool IsVectorTableSection(U32 sectionIndex)
{
    const ElfFile* file = Program().file;
    if (!file)
        return false;
    if (sectionIndex >= ELF_GetNumSections(file) || ELF_GetSectionType(file, sectionIndex) != SHT_PROGBITS_TYPE)
        return false;
    if (ELF_GetSectionFlags(file, sectionIndex) & SHF_EXECINSTR)
        return true;
    const char* name = ELF_GetSectionName(file, sectionIndex);
    if (!name)
        return false;
    const QByteArray lower = QByteArray(name, int(strnlen(name, kMaxSectionNameChars))).toLower();
    return lower.contains("vector") || lower.contains(".interrupts");
}

int DetectVectorTable(U64* address)
{
    if (!address)
        return -1;
    const ProgramData& program = Program();
    const U64 lowestRun = program.image.lowestRun;
    bool found = false;
    U64 best = 0;
    const U32 count = ELF_GetNumSections(program.file);
    for (U32 i = 1; i < count; ++i) {
        if (!IsVectorTableSection(i))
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
        if (!(ELF_GetSectionFlags(file, i) & SHF_EXECINSTR))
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
