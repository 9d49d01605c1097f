// The relocation table, its range texts and the forward and backward address
// translations.
#include "debuginfo/ElfRelocation.h"

#include "debuginfo/ElfFileLookups.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfOpenFiles.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/SymbolHandle.h"
#include "debuginfo/ElfSymbolQueries.h"
#include "foundation/AllOnes.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Records declared while no program file is open; the next program file
// takes them.
std::vector<ELF_RELOC_RECORD>& waiting()
{
    return ElfOpenFiles::Instance().WaitingRelocations();
}

// The records in force for a program file: its own, else those waiting for
// the next one.
const std::vector<ELF_RELOC_RECORD>& tableOf(const ElfFile* program)
{
    return program ? program->relocations : waiting();
}

std::vector<ELF_RELOC_RECORD>& table()
{
    ElfFile* program = ELF_GetDebugProgramFile();
    return program ? program->relocations : waiting();
}

bool inWindow(const ELF_RELOC_RECORD& r, U64 address, bool startInclusive, bool endInclusive)
{
    const bool aboveStart = startInclusive ? address >= r.start : address > r.start;
    const bool belowEnd = endInclusive ? address <= r.end : address < r.end;
    return aboveStart && belowEnd;
}

// address + offset when the sum stays inside 0 .. all ones.
bool addNoWrap(U64 address, I64 offset, U64* result)
{
    if (offset >= 0) {
        if (address > U64_ALL_ONES - static_cast<U64>(offset))
            return false;
    } else if (address < static_cast<U64>(0) - static_cast<U64>(offset)) {
        return false;
    }
    *result = address + static_cast<U64>(offset);
    return true;
}
} // namespace

U64 ELF_RelocateAddr(U64 address, bool startInclusive, bool endInclusive)
{
    if (address == U64_ALL_ONES)
        return address;
    for (const ELF_RELOC_RECORD& r : table()) {
        U64 moved = 0;
        if (inWindow(r, address, startInclusive, endInclusive) && addNoWrap(address, r.offset, &moved))
            return moved;
    }
    return address;
}

U64 ELF_UnrelocateAddr(U64 address, int endExtension)
{
    return ELF_UnrelocateAddrIn(ELF_GetDebugProgramFile(), address, endExtension);
}

U64 ELF_UnrelocateAddrIn(const ElfFile* program, U64 address, int endExtension)
{
    if (address == U64_ALL_ONES)
        return address;
    // The record's target window is computed wide so that a window whose
    // bounds pass either end of the address space still compares correctly.
    const __int128 a = address;
    for (const ELF_RELOC_RECORD& r : tableOf(program)) {
        const __int128 low = static_cast<__int128>(r.start) + r.offset;
        const __int128 high = static_cast<__int128>(r.end) + r.offset + (endExtension ? 1 : 0);
        const __int128 back = a - r.offset;
        if (low <= a && a < high && back >= 0 && back <= static_cast<__int128>(U64_ALL_ONES))
            return static_cast<U64>(back);
    }
    return address;
}

ELF_SYM_LOC ELF_RelocateLocs(const ELF_SYM_LOC& loc)
{
    ELF_SYM_LOC result = loc;
    if (table().empty())
        return result;
    const U32 count = result.count < 2 ? result.count : 2;
    for (U32 i = 0; i < count; ++i) {
        ELF_SYM_LOC_PIECE& p = result.pieces[i];
        p.address = ELF_RelocateAddr(p.address, true, false);
        p.innerAddress = ELF_RelocateAddr(p.innerAddress, true, false);
    }
    return result;
}

bool ELF_HasSymbolRelocations()
{
    return !table().empty();
}

U32 ELF_GetSymbolRelocationCount()
{
    return static_cast<U32>(table().size());
}

const ELF_RELOC_RECORD* ELF_GetSymbolRelocation(U32 n)
{
    return n < table().size() ? &table()[n] : nullptr;
}

void ELF_ClearSymbolRelocations()
{
    table().clear();
    table().shrink_to_fit();
}

namespace {
// An unsigned number with automatic base (0x hexadecimal, leading 0 octal,
// else decimal), read in the C locale's digits only; false for anything else.
bool parseNumber(const char* text, U64* value)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    if (*text == '\0' || *text == '-' || *text == '+')
        return false;
    char* stop = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &stop, 0);
    if (errno != 0 || stop == text)
        return false;
    while (*stop == ' ' || *stop == '\t')
        ++stop;
    if (*stop != '\0')
        return false;
    *value = v;
    return true;
}
} // namespace

namespace {
int parseRelocRangeIn(ElfFile* file, const char* rangeText, ELF_RELOC_RECORD* record, U64* end)
{
    if (!rangeText || !record || !end)
        return -1;
    if (std::strcmp(rangeText, "*") == 0) {
        record->start = 0;
        *end = U64_ALL_ONES - 1;
        return 0;
    }
    if (const char* dash = std::strchr(rangeText, '-')) {
        char first[ELF_RelocTextMax + 1] = {};
        const size_t length = static_cast<size_t>(dash - rangeText);
        std::memcpy(first, rangeText, length < ELF_RelocTextMax ? length : ELF_RelocTextMax);
        U64 start = 0;
        U64 stop = 0;
        const bool okStart = parseNumber(first, &start);
        const bool okStop = parseNumber(dash + 1, &stop);
        // A side that is not a number counts as 0, like the number parser
        // of the command's text; the range is rejected only when both are 0.
        if (!okStart)
            start = 0;
        if (!okStop)
            stop = 0;
        if (start == 0 && stop == 0)
            return -1;
        record->start = start;
        *end = stop;
        return 0;
    }
    const int section = file ? ELF_FindSection(file, rangeText) : -1;
    if (section >= 0) {
        const U64 address = ELF_GetSectionAddr(file, static_cast<U32>(section));
        record->start = address;
        *end = address + ELF_GetSectionSize(file, static_cast<U32>(section));
        return 0;
    }
    const I64 symbol = ELF_FindSymIndexByNameIn(file, rangeText);
    if (symbol >= 0) {
        ElfAddrRange range;
        if (ELF_GetSymAddrRanges(ELF_GetSymHandle(file, static_cast<U32>(symbol)), 1, &range) < 1)
            return -1;
        record->start = range.start;
        *end = range.end;
        return 0;
    }
    return -1;
}
} // namespace

int ELF_ParseRelocRange(const char* rangeText, ELF_RELOC_RECORD* record, U64* end)
{
    return parseRelocRangeIn(ELF_GetCurrentFile(), rangeText, record, end);
}

int ELF_AddSymbolRelocation(const char* rangeText, I64 offset)
{
    ELF_RELOC_RECORD record;
    if (rangeText)
        std::strncpy(record.rangeText, rangeText, ELF_RelocTextMax);
    record.offset = offset;
    if (record.rangeText[0] != '\0') {
        U64 end = 0;
        if (ELF_ParseRelocRange(record.rangeText, &record, &end) == 0)
            record.end = end;
        else
            record.start = record.end = 0;
    }
    std::vector<ELF_RELOC_RECORD>& records = table();
    if (records.capacity() == 0)
        records.reserve(4);
    records.push_back(record);
    return 0;
}

void ELF_ReapplySymbolRelocations(ElfFile* file)
{
    if (!file)
        return;
    // The file becomes the program: it takes the records in force.
    if (ElfFile* program = ELF_GetDebugProgramFile(); program && program != file)
        file->relocations = program->relocations;
    else if (!program)
        file->relocations = std::move(waiting());
    waiting().clear();
    for (ELF_RELOC_RECORD& r : file->relocations) {
        if (r.rangeText[0] == '\0')
            continue;
        ELF_RELOC_RECORD resolved = r;
        U64 end = 0;
        if (parseRelocRangeIn(file, r.rangeText, &resolved, &end) == 0) {
            r.start = resolved.start;
            r.end = end;
        }
    }
}
