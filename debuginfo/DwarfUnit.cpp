#include "debuginfo/DwarfUnit.h"

#include "debuginfo/DataReader.h"
#include "debuginfo/DwarfAbbrev.h"
#include "debuginfo/DwarfArena.h"
#include "debuginfo/DwarfInit.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {
struct KindState {
    const DwarfSection* section;
    U64* readPosition;
    bool* allRead;
    DwarfUnit** list;
    DwarfUnit** tail;
    DwarfUnit** cursor;
    std::vector<DwarfUnit*>* index;
};

KindState stateOf(DwarfContext* ctx, int kind)
{
    if (kind == DW_UNIT_COMPILE)
        return {ctx->infoSection, &ctx->nextUnitOffset, &ctx->allUnitsRead, &ctx->unitList, &ctx->unitTail,
                &ctx->unitCursor, &ctx->unitIndex};
    return {ctx->typesSection, &ctx->nextTypeUnitOffset, &ctx->allTypeUnitsRead, &ctx->typeUnitList,
            &ctx->typeUnitTail, &ctx->typeUnitCursor, &ctx->typeUnitIndex};
}

bool sectionUsable(const DwarfSection* section)
{
    return section && section->data && section->size > 0;
}

// Reads the header at the kind's read position: 0, 8, 9 or 1.
int loadOne(DwarfContext* ctx, KindState& s, int kind)
{
    const DataReader reader(s.section->data, s.section->size, ctx->littleEndian);
    const U64 start = *s.readPosition;
    DataCursor c(start);
    U64 length = reader.u32(c);
    U8 offsetSize = 4;
    if (c && length == 0xFFFFFFFFu) {
        length = reader.u64(c);
        offsetSize = 8;
    }
    const U64 body = c.offset();
    // Offsets are 32-bit in this reader; larger sections are outside it.
    if (!c || !reader.isValidRange(body, length) || body + length > 0xFFFFFFFFull) {
        dwarf::report_error(ctx, nullptr, DWE_UNIT_LENGTH, "_dwarf_info_load", 1);
        return DWE_UNIT_LENGTH;
    }
    // Room in the index first: a unit in the list is always in the index too.
    try {
        s.index->reserve(s.index->size() + 1);
    } catch (const std::bad_alloc&) {
        dwarf::report_error(ctx, nullptr, DWE_MEMORY, "_dwarf_info_load", 2);
        return DWE_MEMORY;
    }
    auto* unit = static_cast<DwarfUnit*>(dwarf::calloc_mem(ctx->arena, sizeof(DwarfUnit)));
    if (!unit) {
        dwarf::report_error(ctx, nullptr, DWE_MEMORY, "_dwarf_info_load", 2);
        return DWE_MEMORY;
    }
    new (unit) DwarfUnit;
    unit->context = ctx;
    unit->kind = static_cast<U8>(kind);
    unit->offset = static_cast<U32>(start);
    unit->length = static_cast<U32>(length);
    unit->initialLengthSize = offsetSize == 8 ? 12 : 4;
    unit->offsetSize = offsetSize;
    unit->endOffset = static_cast<U32>(body + length);
    *s.readPosition = unit->endOffset;

    // The header fields are read inside the unit only.
    const DataReader inUnit = reader.sub(0, unit->endOffset);
    unit->version = inUnit.u16(c);
    bool supported = c && unit->version >= 2 && unit->version <= 4;
    if (supported) {
        unit->abbrevOffset = inUnit.address(c, offsetSize);
        unit->addressSize = inUnit.u8(c);
        if (kind == DW_UNIT_TYPE) {
            if (const U8* sig = inUnit.bytes(c, 8))
                std::memcpy(unit->signature, sig, 8);
            unit->typeOffset = inUnit.address(c, offsetSize);
        }
        // A header that does not fit its own unit is as unreadable as an
        // unknown version.
        supported = c.ok();
    }
    if (*s.tail)
        (*s.tail)->next = unit;
    else
        *s.list = unit;
    *s.tail = unit;
    s.index->push_back(unit);
    if (*s.readPosition >= s.section->size)
        *s.allRead = true;
    if (!supported) {
        dwarf::report_error_details(ctx, DWE_UNIT_VERSION, "_dwarf_info_load", 3, dwarf::unit_text(start));
        return DWE_UNIT_VERSION;
    }
    unit->firstEntryOffset = c.offset();
    return 0;
}
} // namespace

int dwarf::info_load(DwarfContext* context, int loadAll, int kind)
{
    if (!context) {
        dwarf::report_error(nullptr, nullptr, DWE_ARGUMENT, "_dwarf_info_load", 4);
        return DWE_ARGUMENT;
    }
    KindState s = stateOf(context, kind);
    if (kind == DW_UNIT_TYPE && !s.section)
        return DWE_NOT_AVAILABLE;
    if (*s.allRead)
        return 0;
    if (!sectionUsable(s.section)) {
        *s.allRead = true;
        return 0;
    }
    for (;;) {
        const int code = loadOne(context, s, kind);
        // An unsupported unit was reported and is stepped over by its length:
        // losing every unit behind it would lose most of a program's debug
        // information.
        if (code == DWE_UNIT_VERSION && !loadAll)
            return code;
        if (code != 0 && code != DWE_UNIT_VERSION)
            return code;
        if (!loadAll || *s.allRead)
            return 0;
    }
}

namespace {
// The first usable unit from unit on (following the list), reading headers
// while the list is exhausted and the section is not.
int usableFrom(DwarfContext* ctx, KindState& s, int kind, DwarfUnit* unit, DwarfUnit* previous)
{
    for (;;) {
        if (!unit) {
            if (*s.allRead) {
                *s.cursor = nullptr;
                return DWE_NOT_AVAILABLE;
            }
            const int code = dwarf::info_load(ctx, 0, kind);
            if (code != 0 && code != DWE_UNIT_VERSION)
                return code;
            unit = previous ? previous->next : *s.list;
            if (!unit) {
                *s.cursor = nullptr;
                return DWE_NOT_AVAILABLE;
            }
        }
        if (unit->firstEntryOffset != 0) {
            *s.cursor = unit;
            return 0;
        }
        previous = unit;
        unit = unit->next;
    }
}

int first(DwarfContext* ctx, int kind)
{
    if (!ctx) {
        dwarf::report_error(nullptr, nullptr, DWE_ARGUMENT, "_dwarf_info_first_cu", 1);
        return DWE_ARGUMENT;
    }
    KindState s = stateOf(ctx, kind);
    if (kind == DW_UNIT_TYPE && !s.section)
        return DWE_NOT_AVAILABLE;
    if (!*s.list && !*s.allRead)
        *s.readPosition = 0;
    return usableFrom(ctx, s, kind, *s.list, nullptr);
}

int next(DwarfContext* ctx, int kind)
{
    if (!ctx) {
        dwarf::report_error(nullptr, nullptr, DWE_ARGUMENT, "_dwarf_info_next_cu", 1);
        return DWE_ARGUMENT;
    }
    KindState s = stateOf(ctx, kind);
    DwarfUnit* current = *s.cursor;
    if (!current)
        return DWE_NOT_AVAILABLE;
    return usableFrom(ctx, s, kind, current->next, current);
}
} // namespace

int dwarf::info_first_cu(DwarfContext* context)
{
    return first(context, DW_UNIT_COMPILE);
}

int dwarf::info_next_cu(DwarfContext* context)
{
    return next(context, DW_UNIT_COMPILE);
}

int dwarf::info_first_tu(DwarfContext* context)
{
    return first(context, DW_UNIT_TYPE);
}

int dwarf::info_next_tu(DwarfContext* context)
{
    return next(context, DW_UNIT_TYPE);
}

DwarfUnit* dwarf::loaded_unit_holding(const DwarfContext* context, U64 offset, int kind)
{
    if (!context)
        return nullptr;
    const std::vector<DwarfUnit*>& index = kind == DW_UNIT_COMPILE ? context->unitIndex : context->typeUnitIndex;
    // The last unit starting at or before the offset is the only one that can
    // hold it; an offset before the first unit or past the last one's end has
    // none.
    auto after = std::upper_bound(index.begin(), index.end(), offset,
                                  [](U64 o, const DwarfUnit* u) { return o < u->offset; });
    if (after == index.begin())
        return nullptr;
    DwarfUnit* unit = *(after - 1);
    return offset < unit->endOffset ? unit : nullptr;
}

void dwarf::info_cleanup(DwarfContext* context)
{
    if (!context)
        return;
    // Unit records and their line programs live in the arena. A unit still
    // held somewhere forgets the table the cache kept for it.
    for (DwarfUnit* list : {context->unitList, context->typeUnitList}) {
        for (DwarfUnit* u = list; u; u = u->next)
            u->abbrevTable.store(nullptr, std::memory_order_release);
    }
    context->unitList = context->unitTail = context->unitCursor = nullptr;
    context->typeUnitList = context->typeUnitTail = context->typeUnitCursor = nullptr;
    context->unitIndex.clear();
    context->typeUnitIndex.clear();
    context->nextUnitOffset = context->nextTypeUnitOffset = 0;
    context->allUnitsRead = context->allTypeUnitsRead = false;
    dwarf::abbrev_cache_reset(context);
}
