#pragma once
// Debug-information entries of .debug_info and .debug_types: parsing and
// navigation. Parsing records, per attribute, only its code, its form and
// where its value lies; every entry handed out is a private heap record of
// the caller, released with dwarf::die_free.
//
// All reads of an entry stay inside its unit (and so inside its section):
// malformed data gives an error code, never a read past the data.
#include "debuginfo/DwarfContext.h"
#include "debuginfo/DwarfError.h"
#include "debuginfo/DwarfAbbrev.h"
#include "debuginfo/DwarfOwner.h"
#include "debuginfo/DwarfUnit.h"

#include <vector>

class DwarfArena;
struct DwarfAbbrev;
struct DwarfAttrDef;
struct DwarfUnit;

// One attribute of a parsed entry. An entry's slots lie right behind its
// record, one per attribute of its abbreviation and in its order.
struct DwarfAttrSlot {
    U32 valueOffset = 0; // section offset of the value
    U16 attribute = 0;   // the low 16 bits of the code, which finds compare
    U8 form = 0;         // the real form, also behind DW_FORM_indirect
    U8 flags = 0;        // DwarfSlotFlags
};

enum DwarfSlotFlags : U8 {
    DW_SLOT_INDIRECT = 1, // the form came through DW_FORM_indirect
    // The code needs more than 16 bits: the whole code is the one of the
    // abbreviation's definition at the slot's index.
    DW_SLOT_WIDE_ATTRIBUTE = 2,
};

struct DebugInfoEntry {
    U64 offset = 0;
    U32 endOffset = 0; // just behind the attribute values
    // The slots behind the record (room for the abbreviation's attributes
    // is allocated with it: one allocation per entry).
    U32 slotCount : 30 = 0;
    // Where the record lives (dwarf::DieStorage): die_free frees only a
    // record of its own.
    U32 storage : 2 = 0;
    const DwarfAbbrev* abbrev = nullptr;
    DwarfContext* context = nullptr;
    DwarfUnit* unit = nullptr;
    const char* name = nullptr; // DW_AT_name of form string or strp, else null
};

namespace dwarf {
// The entry's tag (0 without abbreviation), has-children flag, and whether
// it lies in .debug_info (an entry without unit counts as such). Inline:
// the readers ask them of every entry, often several times.
inline U16 die_tag(const DebugInfoEntry* entry)
{
    return entry && entry->abbrev ? static_cast<U16>(entry->abbrev->tag) : 0;
}
inline bool die_has_children(const DebugInfoEntry* entry)
{
    return entry && entry->abbrev && entry->abbrev->hasChildren != 0;
}
inline bool die_in_info(const DebugInfoEntry* entry)
{
    return !entry || !entry->unit || entry->unit->kind == DW_UNIT_COMPILE;
}

enum DieStorage : U8 {
    DIE_OWN = 0,    // a heap record of its own
    DIE_BUFFER = 1, // in a DieBuffer, freed with it
    DIE_ARENA = 2,  // in a file's arena, freed with it
};

// Frees a record of its own (made by die_create).
void die_free_own(DebugInfoEntry* entry);
// die_free_own for a record of its own; null, a record in a buffer and one
// in an arena are left alone. Inline: the walk passes every entry to it.
inline void die_free(DebugInfoEntry* entry)
{
    if (entry && entry->storage == DIE_OWN)
        die_free_own(entry);
}

// Bulk room for the records a worker parses: while a DieBufferScope is open
// on a thread, die_create takes records from its buffer instead of the heap,
// and they all go together when the buffer is cleared. Whoever keeps such a
// record past that copies it first (die_copy_to_arena).
class DieBuffer {
public:
    DieBuffer() = default;
    ~DieBuffer();
    DieBuffer(const DieBuffer&) = delete;
    DieBuffer& operator=(const DieBuffer&) = delete;

    // Room for size bytes (aligned for entries), or null when out of memory.
    void* allocate(size_t size);
    // Drops every record; the first piece of memory is kept for reuse.
    void clear();

private:
    static constexpr size_t PieceSize = 256 * 1024;
    std::vector<U8*> m_pieces;
    size_t m_used = PieceSize;
};

class DieBufferScope {
public:
    explicit DieBufferScope(DieBuffer* buffer);
    ~DieBufferScope();
    DieBufferScope(const DieBufferScope&) = delete;
    DieBufferScope& operator=(const DieBufferScope&) = delete;

private:
    DieBuffer* m_previous;
};

// A copy of a buffer record (and its slots) in the arena, or the record
// itself when it is not in a buffer; null when the arena has no room.
DebugInfoEntry* die_copy_to_arena(DebugInfoEntry* entry, DwarfArena* arena);
// The entry's slots (slotCount of them).
inline const DwarfAttrSlot* die_slots(const DebugInfoEntry* entry)
{
    return reinterpret_cast<const DwarfAttrSlot*>(entry + 1);
}
// Appends a slot to the room allocated with the entry; false when it is
// used up.
bool die_append_slot(DebugInfoEntry* entry, const DwarfAttrSlot& slot);
using DiePtr = Owned<DebugInfoEntry, die_free>;

int die_parse(DwarfContext* context, const DwarfSection* section, DwarfUnit* unit, int offsetSize,
              U64 offset, U64 endOffset, DebugInfoEntry** entry, int findSibling,
              DwarfErrorRecord* error);
int die_create(DwarfUnit* unit, U64 offset, const DwarfAbbrev* abbrev, DebugInfoEntry** entry,
               DwarfErrorRecord* error);
DebugInfoEntry* die_at_unit_offset(const DebugInfoEntry* entry, U64 unitOffset);
int search_die_within_cu(DwarfContext* context, DwarfUnit* unit, U64 offset, DebugInfoEntry** entry);
} // namespace dwarf

// kind: 1 .debug_info, 0 .debug_types.
int dwarf_child_b(DebugInfoEntry* entry, DebugInfoEntry** child, int kind);
int dwarf_siblingof_b(DwarfContext* context, DebugInfoEntry* entry, DebugInfoEntry** sibling, int kind);
int dwarf_offdie_b(DwarfContext* context, I32 offset, int kind, DebugInfoEntry** entry);

namespace dwarf {
// The unit of a kind that holds a section offset (unit offset <= offset <
// end offset), reading all units of the kind when needed; null if none.
DwarfUnit* unit_of_offset(DwarfContext* context, U64 offset, int kind);
// Makes unit the current unit of its kind.
void set_current_unit(DwarfContext* context, DwarfUnit* unit);
} // namespace dwarf
