#include "debuginfo/ElfSymbolQueries.h"

#include "debuginfo/DwarfConstants.h"
#include "debuginfo/DwarfDie.h"
#include "debuginfo/DwarfRanges.h"
#include "debuginfo/DwarfUnit.h"
#include "debuginfo/ElfCoreInfo.h"
#include "debuginfo/ElfErrors.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/ElfTypes.h"
#include "debuginfo/EntryStore.h"
#include "foundation/AllOnes.h"

#include <set>
#include <utility>
#include <vector>

namespace {
constexpr U8 StbLocal = 0;
constexpr int NameBufferSize = 2048;
constexpr int MaxNameDepth = 4;
// Abstract-origin steps do not count toward the name depth; a chain this long
// can only be a loop.
constexpr int MaxOriginSteps = 64;
constexpr int MaxScopeSearchDepth = 64;

thread_local char g_nameBuffer[NameBufferSize];

int flagOf(const DebugInfoEntry* entry)
{
    return dwarf::die_in_info(entry) ? 1 : 0;
}

bool isQueriedFunctionType(U32 type)
{
    return type == STT_FUNC || type == STT_PROC_FUNC;
}

// The symbol record behind an accepted ELF-symbol handle, with its file.
const ElfSymbol* symbolOf(ELF_SYM_HANDLE handle, ElfFile** fileOut = nullptr, U32* indexOut = nullptr)
{
    if (!ELF_IsElfSymHandle(handle))
        return nullptr;
    ElfFile* file = ELF_HandleFile(handle);
    const U32 index = static_cast<U32>(handle & 0xFFFFFFFFu);
    if (fileOut)
        *fileOut = file;
    if (indexOut)
        *indexOut = index;
    return ELF_GetSymRecord(file, index);
}

U64 alignedValue(const ElfFile* file, const ElfSymbol* s)
{
    if (!isQueriedFunctionType(s->info & 0x0F) || s->value == U64_ALL_ONES)
        return s->value;
    const U64 alignment = ELF_GetCoreInfo(file).instructionAlignment;
    return alignment > 1 ? s->value - s->value % alignment : s->value;
}

// The size cut so that value + size does not pass all ones.
U64 cutSize(const ElfSymbol* s)
{
    const U64 room = U64_ALL_ONES - s->value;
    return s->size < room ? s->size : room;
}

const char* entryName(DebugInfoEntry* entry, int depth, int originSteps)
{
    if (!entry || depth > MaxNameDepth || originSteps > MaxOriginSteps)
        return nullptr;
    if (entry->name) {
        ELF_CopyString(g_nameBuffer, entry->name, NameBufferSize);
        return g_nameBuffer;
    }
    if (DebugInfoEntry* origin = ELF_GetRefEntry(entry, DW_AT_abstract_origin)) {
        if (const char* name = entryName(origin, depth, originSteps + 1))
            return name;
    }
    if (DebugInfoEntry* specified = ELF_GetRefEntry(entry, DW_AT_specification)) {
        if (const char* name = entryName(specified, depth + 1, originSteps))
            return name;
    }
    DebugInfoEntry* definition = ELF_DefinitionEntry(entry);
    if (definition && definition != entry)
        return entryName(definition, depth + 2, originSteps);
    return nullptr;
}

// Depth-first search of the longest chain of enclosing scopes. Offsets are
// of the entry's own section; a (offset, level) pair is searched once, so
// cyclic declaration or origin links cannot make the search explode.
struct ScopeSearch {
    ElfFile* file = nullptr;
    int flag = 1;
    int best = 0;
    U64 path[MaxScopeSearchDepth + 2] = {};
    U64 bestPath[MaxScopeSearchDepth + 2] = {};
    std::set<std::pair<U64, int>> seen;

    void visit(U64 offset, int level, int depth)
    {
        if (depth > MaxScopeSearchDepth || level > MaxScopeSearchDepth + 1)
            return;
        if (offset == 0) {
            const int chain = level - 1;
            if (chain > best) {
                best = chain;
                for (int k = 1; k <= chain; ++k)
                    bestPath[k] = path[k];
            }
            return;
        }
        if (!seen.insert({offset, level}).second)
            return;
        const U64 parent = ELF_GetParentOffset(file, offset, flag);
        if (level + 1 <= MaxScopeSearchDepth + 1) {
            path[level + 1] = parent;
            visit(parent, level + 1, depth + 1);
        }
        const EntryInfo* info = ELF_GetDieInfoRecord(file, ELF_MakeEntryKey(offset, flag != 0));
        const U32 declaration = info ? info->declarationOffset() : 0;
        if (declaration && declaration != offset)
            visit(declaration, level, depth + 1);
        if (DebugInfoEntry* e = ELF_FindEntry(file, offset, flag)) {
            DebugInfoEntry* origin = ELF_GetRefEntry(e, DW_AT_abstract_origin);
            if (origin && flagOf(origin) == flag && origin->offset != offset)
                visit(origin->offset, level, depth + 1);
        }
    }
};

// The unsigned number of a constant-form value.
bool constantValue(const DwarfAttrValue* v, U64* out)
{
    if (v->form == DW_FORM_sdata) {
        I64 s = 0;
        if (dwarf_formsdata(v, &s) != 0)
            return false;
        *out = static_cast<U64>(s);
        return true;
    }
    return dwarf_formudata(v, out) == 0;
}
} // namespace

U64 ELF_GetSymAddr(ELF_SYM_HANDLE handle)
{
    ElfFile* file = nullptr;
    const ElfSymbol* s = symbolOf(handle, &file);
    return s ? alignedValue(file, s) : U64_ALL_ONES;
}

U32 ELF_GetSymTag(ELF_SYM_HANDLE handle)
{
    if (const ElfSymbol* s = symbolOf(handle))
        return s->info & 0x0F;
    DebugInfoEntry* entry = ELF_GetDie(handle);
    if (!entry || !entry->context)
        return 0xFFFF;
    return dwarf::die_tag(entry);
}

const char* ELF_GetSymName(ELF_SYM_HANDLE handle)
{
    ElfFile* file = nullptr;
    U32 index = 0;
    if (symbolOf(handle, &file, &index))
        return ELF_GetSymNameByIndex(file, index);
    DebugInfoEntry* entry = ELF_GetDie(handle);
    return entry ? ELF_GetEntryName(entry, 0) : nullptr;
}

U64 ELF_GetSymSize(ELF_SYM_HANDLE handle)
{
    if (const ElfSymbol* s = symbolOf(handle))
        return cutSize(s);
    DebugInfoEntry* entry = ELF_GetDie(handle);
    return entry ? ELF_GetEntrySize(entry) : 0;
}

I32 ELF_GetSymSectionIndex(ELF_SYM_HANDLE handle)
{
    if (const ElfSymbol* s = symbolOf(handle))
        return s->shndx;
    DebugInfoEntry* entry = ELF_GetDie(handle);
    if (!entry)
        return -1;
    return ELF_FindSection(ELF_HandleFile(handle), dwarf::die_in_info(entry) ? ".debug_info" : ".debug_types");
}

namespace {
// Room on the stack for a range list: most are short, and read once.
constexpr U64 RangeListBuffer = 32;

// A function's code from start to end as the ranges give it: the assembler
// writes a Thumb function's start with the mode bit set (its symbol's
// value); the code starts at the aligned address, where the symbol table's
// entry for it is placed too. Returns 1, the number of ranges.
int oneCodeRange(const DebugInfoEntry* entry, U64 start, U64 end, int count, ElfAddrRange* ranges)
{
    const U64 alignment = dwarf::die_tag(entry) == DW_TAG_subprogram
        ? ELF_GetCoreInfo(ELF_EntryFile(entry)).instructionAlignment : 1;
    const U64 offset = alignment > 1 ? start % alignment : 0;
    if (ranges && count > 0)
        ranges[0] = ElfAddrRange{start - offset, end - offset};
    return 1;
}

// The entry's own low and high pc of the usual forms (an address, and an
// address or an unsigned length), read straight from their slots; false when
// either is missing or of another form, for the search along the chain.
bool ownLowHighPc(const DebugInfoEntry* entry, U64* low, U64* high)
{
    const DwarfAttrSlot* lowSlot = dwarf::attr_find(entry, DW_AT_low_pc);
    const DwarfAttrSlot* highSlot = lowSlot ? dwarf::attr_find(entry, DW_AT_high_pc) : nullptr;
    if (!highSlot || (lowSlot->flags & DW_SLOT_INDIRECT) || (highSlot->flags & DW_SLOT_INDIRECT)
        || lowSlot->form != DW_FORM_addr)
        return false;
    const U32 highForm = highSlot->form;
    const bool highAddress = highForm == DW_FORM_addr;
    if (!highAddress && highForm != DW_FORM_data1 && highForm != DW_FORM_data2 && highForm != DW_FORM_data4
        && highForm != DW_FORM_data8 && highForm != DW_FORM_udata)
        return false;
    U64 number = 0;
    if (!dwarf::attr_slot_number(entry, lowSlot, low) || !dwarf::attr_slot_number(entry, highSlot, &number))
        return false;
    *high = highAddress ? number : *low + number;
    return true;
}

// The ranges a list gives from the unit's base address on (-1: none), as
// ELF_GetRangesList hands them out.
int rangesFromList(const DwarfRangeEntry* list, U64 listCount, I64 unitBase, int count, ElfAddrRange* ranges)
{
    U64 base = unitBase == -1 ? 0 : static_cast<U64>(unitBase);
    int found = 0;
    for (U64 i = 0; i < listCount; ++i) {
        const DwarfRangeEntry& r = list[i];
        if (r.kind == DW_RANGES_ADDRESS_SELECTION) {
            base = r.end;
            continue;
        }
        if (r.kind != DW_RANGES_ENTRY)
            continue;
        const U64 start = base + r.begin;
        const U64 end = base + r.end;
        if (end < start || start == 0 || end == 0)
            continue;
        if (ranges && found < count) {
            ranges[found].start = start;
            ranges[found].end = end;
        }
        if (found < 0x7FFFFFFF)
            ++found;
    }
    return found;
}
} // namespace

int ELF_GetSymAddrRanges(ELF_SYM_HANDLE handle, int count, ElfAddrRange* ranges)
{
    ElfFile* file = nullptr;
    if (const ElfSymbol* s = symbolOf(handle, &file)) {
        if (ranges && count > 0) {
            ranges[0].start = alignedValue(file, s);
            ranges[0].end = ranges[0].start + cutSize(s);
        }
        return 1;
    }
    return ELF_GetEntryAddrRanges(ELF_GetDie(handle), count, ranges);
}

int ELF_GetEntryAddrRanges(DebugInfoEntry* entry, int count, ElfAddrRange* ranges)
{
    if (!entry)
        return 0;
    // An entry with ranges of its own and no start address (an inlined
    // copy, a function in pieces) is its ranges: a start address is never
    // taken over from the abstract origin or declaration, which hold no code,
    // and looking for one along them cost more than the ranges.
    const bool ownRanges = dwarf::attr_find(entry, DW_AT_ranges) != nullptr;
    const bool ownLow = dwarf::attr_find(entry, DW_AT_low_pc) != nullptr;
    if (ownRanges && !ownLow)
        return ELF_GetRangesList(entry, ranges ? count : 0, ranges);
    // Without code addresses of its own, an entry that is no declaration has
    // none: what it inherits from (its declaration, its abstract origin) is
    // a declaration or an abstract instance, and neither holds code (DWARF 4,
    // 2.13.2 and 3.3.8.1). Only a declaration's definition can give it some.
    // Most such entries are abstract instances of inline functions, whose
    // search along the chain read entries nothing else needs.
    if (!ownRanges && !ownLow && !ELF_IsDeclaration(entry))
        return 0;
    ElfAddrRange range;
    if (ELF_GetLowHighPc(entry, 1, &range))
        return oneCodeRange(entry, range.start, range.end, count, ranges);
    return ELF_GetRangesList(entry, ranges ? count : 0, ranges);
}

int ELF_PeekEntryAddrRanges(const DebugInfoEntry* entry, I64 unitBase, int count, ElfAddrRange* ranges)
{
    // The usual cases of ELF_GetEntryAddrRanges, read without a look-up or
    // a record; -1 sends the others to it.
    if (!entry || !entry->context || !entry->unit || !entry->context->allUnitsRead)
        return -1;
    const DwarfAttrSlot* rangesSlot = dwarf::attr_find(entry, DW_AT_ranges);
    const bool ownLow = dwarf::attr_find(entry, DW_AT_low_pc) != nullptr;
    if (rangesSlot && !ownLow) {
        U64 offset = 0;
        if ((rangesSlot->flags & DW_SLOT_INDIRECT)
            || (rangesSlot->form != DW_FORM_sec_offset && rangesSlot->form != DW_FORM_data4
                && rangesSlot->form != DW_FORM_data8)
            || !dwarf::attr_slot_number(entry, rangesSlot, &offset))
            return -1;
        // Most lists are short: room for a few first (its setting up is
        // much of the read), for more only when the list has more.
        constexpr U64 ShortList = 8;
        DwarfRangeEntry shortList[ShortList];
        U64 listCount = 0;
        if (dwarf::read_ranges(entry->context, entry->unit, offset, shortList, ShortList, &listCount, false) != 0)
            return -1;
        if (listCount <= ShortList)
            return rangesFromList(shortList, listCount, unitBase, ranges ? count : 0, ranges);
        DwarfRangeEntry list[RangeListBuffer];
        if (dwarf::read_ranges(entry->context, entry->unit, offset, list, RangeListBuffer, &listCount, false) != 0
            || listCount > RangeListBuffer)
            return -1;
        return rangesFromList(list, listCount, unitBase, ranges ? count : 0, ranges);
    }
    if (!rangesSlot && !ownLow) {
        // No code of its own: none at all unless it is a declaration
        // (ELF_GetEntryAddrRanges), which the full query follows. Its record
        // is there (the entry is registered) and only read here.
        if (dwarf::attr_find(entry, DW_AT_declaration))
            return -1;
        const EntryInfo* info = ELF_FindDieInfoRecord(ELF_EntryFile(entry), ELF_GetDieOffset(entry));
        return info && info->definitionOffset() == 0 ? 0 : -1;
    }
    U64 low = 0;
    U64 high = 0;
    if (rangesSlot || !ownLowHighPc(entry, &low, &high))
        return -1;
    // No ranges to fall back on: an empty or reversed pair is no code.
    if (low >= high)
        return 0;
    return oneCodeRange(entry, low, high, count, ranges);
}

U32 ELF_GetSymBinding(ELF_SYM_HANDLE handle)
{
    const ElfSymbol* s = symbolOf(handle);
    return s ? (s->info >> 4) : 16;
}

ELF_SYM_HANDLE ELF_GetSymCompileUnit(ELF_SYM_HANDLE handle)
{
    ElfFile* file = nullptr;
    U32 index = 0;
    if (const ElfSymbol* s = symbolOf(handle, &file, &index)) {
        // A file symbol scopes the local symbols after it only: a global
        // one (main after a library object's file symbol) has no file.
        if ((s->info >> 4) != StbLocal)
            return 0;
        const I64 pos = ELF_FindFileSymPos(file, index);
        if (pos < 0 || !file->fileSymIndex)
            return 0;
        const U64 fileIndex = static_cast<U64>(file->fileSymIndex[pos] - file->symbols);
        // The reader's lookup falls back to the first file symbol; one that
        // comes after the symbol does not govern it.
        if (fileIndex > index)
            return 0;
        return ELF_GetSymHandle(file, static_cast<U32>(fileIndex));
    }
    DebugInfoEntry* entry = ELF_GetDie(handle);
    DebugInfoEntry* unit = entry ? ELF_GetUnitEntry(entry) : nullptr;
    return unit ? ELF_MakeDieHandle(ELF_HandleFile(handle), unit) : 0;
}

int ELF_GetScopeChainOffsets(DebugInfoEntry* entry, ELF_SYM_HANDLE* handles)
{
    ElfFile* file = ELF_EntryFile(entry);
    if (!file || !ELF_IsFileReady(file))
        return 0;
    ScopeSearch search;
    search.file = file;
    search.flag = flagOf(entry);
    search.visit(entry->offset, 0, 0);
    const int count = search.best < ELF_MaxScopeChain ? search.best : ELF_MaxScopeChain;
    if (handles) {
        for (int k = 0; k < count; ++k) {
            DebugInfoEntry* scope = ELF_FindEntry(file, search.bestPath[k + 1], search.flag);
            handles[k] = scope ? ELF_MakeDieHandle(file, scope) : 0;
        }
    }
    return count;
}

const char* ELF_GetEntryName(DebugInfoEntry* entry, int depth)
{
    return entryName(entry, depth, 0);
}

int ELF_GetLowHighPc(DebugInfoEntry* entry, int write, ElfAddrRange* range)
{
    if (!entry)
        return 0;
    // Nearly every entry with code has both of its own: no value records
    // and no chain walk for them.
    if (U64 ownLow = 0, ownHigh = 0; ownLowHighPc(entry, &ownLow, &ownHigh)) {
        if (ownLow >= ownHigh)
            return 0;
        if (write && range) {
            range->start = ownLow;
            range->end = ownHigh;
        }
        return 1;
    }
    bool found = false;
    const dwarf::AttrValuePtr lowValue(ELF_GetAttr(entry, DW_AT_low_pc, &found));
    if (!lowValue)
        return 0;
    U64 low = U64_ALL_ONES;
    if (lowValue->form == DW_FORM_addr) {
        if (dwarf_formaddr(lowValue.get(), &low) != 0)
            low = U64_ALL_ONES;
    } else if (!dwarf::form_is_constant(lowValue->form) || !constantValue(lowValue.get(), &low)) {
        low = U64_ALL_ONES;
    }

    const dwarf::AttrValuePtr highValue(ELF_GetAttr(entry, DW_AT_high_pc, &found));
    if (!highValue)
        return 0;
    U64 high = 0;
    U64 number = 0;
    if (highValue->form == DW_FORM_addr) {
        if (dwarf_formaddr(highValue.get(), &high) != 0)
            high = 0;
    } else if (dwarf::form_is_constant(highValue->form) && constantValue(highValue.get(), &number)) {
        high = low + number;
    }
    if (low >= high)
        return 0;
    if (write && range) {
        range->start = low;
        range->end = high;
    }
    return 1;
}

int ELF_GetRangesList(DebugInfoEntry* entry, int count, ElfAddrRange* ranges)
{
    if (!entry || !entry->context || !entry->unit || !dwarf::attr_find(entry, DW_AT_ranges))
        return 0;
    const dwarf::AttrValuePtr v(dwarf::attr_fetch(entry, DW_AT_ranges));
    if (!v)
        return 0;
    U64 offset = 0;
    bool ok = true;
    if (dwarf::form_is_constant(v->form) || v->form == DW_FORM_sec_offset || v->form == DW_FORM_ref_addr
        || dwarf::form_is_unit_ref(v->form)) {
        offset = v->value;
    } else {
        ok = dwarf_attrval_unsigned(entry, DW_AT_ranges, &offset) == 0;
    }
    if (!ok)
        return 0;

    DwarfContext* ctx = entry->context;
    if (!ctx->allUnitsRead)
        dwarf::info_load(ctx, 1, DW_UNIT_COMPILE);
    // Read in place, not kept: every list is read once by the open and
    // seldom again, and keeping 17,000 of them cost more than the reads.
    DwarfRangeEntry buffer[RangeListBuffer];
    std::vector<DwarfRangeEntry> large;
    DwarfRangeEntry* list = buffer;
    U64 listCount = 0;
    if (dwarf::read_ranges(ctx, entry->unit, offset, buffer, RangeListBuffer, &listCount) != 0)
        return 0;
    if (listCount > RangeListBuffer) {
        large.resize(listCount);
        list = large.data();
        if (dwarf::read_ranges(ctx, entry->unit, offset, list, listCount, &listCount) != 0 || listCount > large.size())
            return 0;
    }
    return rangesFromList(list, listCount, ELF_GetUnitBaseAddr(entry), count, ranges);
}

U32 ELF_GetNumSymbols(const ElfFile* file)
{
    return ELF_IsFileReady(file) ? file->symbolCount : 0;
}

U32 ELF_GetNumFuncSymbols(const ElfFile* file)
{
    return ELF_IsFileReady(file) ? file->funcIndexCount : 0;
}

I64 ELF_FindFuncSymIndex(const ElfFile* file, U64 address, bool exact)
{
    if (!ELF_IsFileReady(file))
        return -1;
    const I64 pos = ELF_FindFuncPos(file, address);
    const I64 index = pos < 0 ? -1 : ELF_FuncIndexToSym(file, static_cast<U64>(pos));
    if (index < 0)
        return -1;
    if (exact) {
        const ElfSymbol* s = ELF_GetSymRecord(file, static_cast<U32>(index));
        if (!s || alignedValue(file, s) != address)
            return -1;
    }
    return index;
}

U64 ELF_GetLargestSymSize(U32 type)
{
    const ElfFile* file = ELF_GetCurrentFile();
    if (!ELF_IsFileReady(file))
        return 0;
    U64 largest = 0;
    for (U32 i = 0; i < file->symbolCount; ++i) {
        const ElfSymbol& s = file->symbols[i];
        if ((s.info & 0x0F) == type && s.size > largest)
            largest = s.size;
    }
    return largest;
}
