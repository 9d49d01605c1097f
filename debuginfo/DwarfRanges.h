#pragma once
// Address-range lists of .debug_ranges, read on demand and cached by offset.
// Base addresses are not applied: the caller applies base-address entries
// and the unit's base.
#include "debuginfo/DataReader.h"
#include "debuginfo/DwarfContext.h"
#include "debuginfo/DwarfError.h"

struct DwarfUnit;

enum : I32 { DW_RANGES_ENTRY = 0, DW_RANGES_ADDRESS_SELECTION = 1, DW_RANGES_END = 2 };

struct DwarfRangeEntry {
    U64 begin = 0;
    U64 end = 0;
    I32 kind = 0;
};

struct DwarfRangeList {
    U64 offset = 0;
    DwarfRangeEntry* entries = nullptr;
    U64 count = 0; // the end-of-list entry included
};

namespace dwarf {
// The unit gives the address size; any output may be null.
int get_ranges(DwarfContext* context, DwarfUnit* unit, U64 offset, DwarfRangeEntry** entries, U64* count,
               U64* byteSize);
int ranges_add(DwarfContext* context, DwarfUnit* unit, U64 offset, DwarfRangeList** list);
// The list at offset as get_ranges gives it (0, or 1 with the same errors
// reported), read without keeping it: count is its length with the end
// entry, and entries gets the first capacity of them (all only when count
// is at most capacity). For a
// caller that reads a list once: keeping every list cost more than reading
// it again. Without report it changes nothing (for reads from several
// threads): an error is only its result.
int read_ranges(DwarfContext* context, DwarfUnit* unit, U64 offset, DwarfRangeEntry* entries, U64 capacity,
                U64* count, bool report = true);
int ranges_parse(DwarfContext* context, U8 addressSize, const DataReader& section, U64* offset,
                 DwarfRangeEntry* entries, U64* count);
} // namespace dwarf
