#pragma once
// Location lists of .debug_loc, read once per offset and cached, and the
// location descriptions of attribute values (a list, or one expression
// given in a block form).
#include "debuginfo/DataReader.h"
#include "debuginfo/DwarfLoc.h"

struct DwarfAttrValue;
struct DebugInfoEntry;
struct DwarfUnit;

struct DwarfLocList {
    DwarfLocDesc** descs = nullptr; // one per entry, the end-of-list entry included
    U64 count = 0;
    U64 offset = 0;
    U64 byteSize = 0;
};

namespace dwarf {
// The list at a .debug_loc offset, read with the unit's address size (the
// context's pointer size without a unit).
int loclist_add(DwarfContext* context, DwarfUnit* unit, U64 offset, DwarfLocList** list);
// Reads (descs null: counts) the entries of one list from offset.
int loclist_add_locdesc(DwarfContext* context, U8 addressSize, const DataReader& section, U64* offset,
                        DwarfLocDesc** descs, U64* count, U64* byteSize);
// The cached list at an offset, null when it was not read yet.
DwarfLocList* loclist_cached(DwarfContext* context, U64 offset);

// Builds the value's cached description from its block.
int loc_add(DebugInfoEntry* entry, DwarfAttrValue* value);
} // namespace dwarf
// 0 with the descriptions of a location attribute; -1 for a constant form
// (no report), an unsupported form (code 6) or a list offset outside
// .debug_loc (code 5); 1 on failure. The descriptions belong to the list
// cache or to the value record.
int dwarf_loclist_n(DwarfAttrValue* value, DwarfLocDesc*** descs, I64* count);
