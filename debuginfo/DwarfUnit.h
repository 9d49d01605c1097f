#pragma once
// Unit headers of .debug_info (compilation units) and .debug_types (type
// units), read on demand into the context's two lists.
//
// A unit of a version the reader does not handle (anything but 2, 3 and 4)
// is reported once when its header is read, kept in its list with
// first-entry offset 0, and stepped over by its length: iteration never
// hands it out, and the units behind it are still read.
#include "debuginfo/DwarfContext.h"
#include "debuginfo/DwarfError.h"

#include <atomic>

struct DwarfUnit {
    DwarfContext* context = nullptr;
    U32 offset = 0;            // section offset of the unit header
    U32 length = 0;            // the initial length field's value
    U16 initialLengthSize = 4; // 4, or 12 for the 64-bit format
    U16 version = 0;
    U64 abbrevOffset = 0;
    U8 addressSize = 4;
    U8 offsetSize = 4;
    U8 signature[8] = {};      // type units only, as stored
    U64 typeOffset = 0;        // type units only, relative to the unit
    U32 endOffset = 0;         // offset + initialLengthSize + length
    U64 firstEntryOffset = 0;  // 0 when the header was rejected
    void* lineInfo = nullptr;  // the unit's line program, built on demand
    U8 kind = 1;               // 1 compilation unit (.debug_info), 0 type unit
    DwarfUnit* next = nullptr;
    // The unit's abbreviation table in the context's cache, once a find has
    // met it there (DwarfAbbrev.cpp): later finds skip the cache's map.
    std::atomic<const void*> abbrevTable{nullptr};
};

enum : int { DW_UNIT_TYPE = 0, DW_UNIT_COMPILE = 1 };

namespace dwarf {
// The section of a unit kind, or null when the file has none.
inline const DwarfSection* unit_section(const DwarfContext* context, int kind)
{
    if (!context)
        return nullptr;
    return kind == DW_UNIT_COMPILE ? context->infoSection : context->typesSection;
}

// 0, 8 (length past the section), 9 (unsupported version; with loadAll the
// load goes on behind the unit and the result is 0), 1 (no memory), 25 (no
// context), 32 (type units asked for without .debug_types).
int info_load(DwarfContext* context, int loadAll, int kind);

int info_first_cu(DwarfContext* context);
int info_next_cu(DwarfContext* context);
int info_first_tu(DwarfContext* context);
int info_next_tu(DwarfContext* context);

// The already loaded unit of the kind whose header or body holds the section
// offset, or null (reads no header).
DwarfUnit* loaded_unit_holding(const DwarfContext* context, U64 offset, int kind);

// Drops both unit lists (their records live in the arena) and the
// abbreviation cache.
void info_cleanup(DwarfContext* context);
} // namespace dwarf
