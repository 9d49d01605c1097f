#pragma once
// Attribute values of debug-information entries: recorded at parse time as
// slots (code, form, value offset), decoded on demand into value records.
// Every read stays inside the entry's unit.
#include "debuginfo/DwarfContext.h"
#include "debuginfo/DwarfDie.h"
#include "debuginfo/DwarfError.h"
#include "debuginfo/DwarfOwner.h"

class DataReader;
struct DebugInfoEntry;
struct DwarfAttrDef;
struct DwarfAttrSlot;
struct DwarfUnit;

struct DwarfAttrValue {
    DebugInfoEntry* entry = nullptr;
    U32 attribute = 0;
    U32 form = 0;
    I32 indirect = 0;
    // The number, a text pointer (DW_FORM_string), the .debug_str offset
    // (DW_FORM_strp), the block length, 8 (DW_FORM_ref_sig8) or 1
    // (DW_FORM_flag_present).
    U64 value = 0;
    // The .debug_str text, the block's first byte or the signature bytes.
    const void* value2 = nullptr;
    // Copies of value and value2 for the four block forms only.
    U64 blockLength = 0;
    const U8* blockData = nullptr;
    // The location description built from this value by the location
    // reader, released with the value through releaseLocation when set.
    void* location = nullptr;
    void (*releaseLocation)(void* location) = nullptr;
};


namespace dwarf {
int attr_init(DwarfContext* context, const DwarfSection* section, U64* offset, int offsetSize,
              DwarfUnit* unit, DebugInfoEntry* entry, const DwarfAttrDef* definition, U32 form,
              DwarfErrorRecord* error);
// attr_init for every definition of the entry's abbreviation in turn, from
// offset on: 0 with offset behind the last value, or the first failing
// definition's code.
int attr_init_all(DwarfContext* context, const DwarfSection* section, U64* offset, int offsetSize,
                  DwarfUnit* unit, DebugInfoEntry* entry, DwarfErrorRecord* error);
// Whether an entry's parse steps over values of this definition on its
// short way: a code of 16 bits and a supported form other than
// DW_FORM_indirect.
bool attr_def_is_plain(U32 attribute, U32 form);
// The short way of attr_init_all, for a parse that has the unit's view of
// its section at hand (reader: the section's bytes up to the unit's end)
// and a fresh entry whose abbreviation has plain definitions only: true
// with the slots filled and offset behind the values; false with the entry
// and offset untouched, for attr_init_all to parse it and report.
bool attr_fill_plain(DwarfContext* context, const DataReader& reader, DwarfUnit* unit, DebugInfoEntry* entry,
                     U64* offset);
DwarfAttrValue* attr_create(DwarfContext* context, const DwarfSection* section, U64* offset,
                            int offsetSize, DwarfUnit* unit, DebugInfoEntry* entry,
                            const DwarfAttrSlot* slot, U32 form, int indirect, DwarfErrorRecord* error);
// The number a slot of the entry holds as a value record would (the raw
// value of a reference), without making one; false when the value cannot
// be read (attr_fetch would give null).
bool attr_slot_number(const DebugInfoEntry* entry, const DwarfAttrSlot* slot, U64* value);
// What naming an entry takes, read in place from its unit's bytes without
// making the entry: its tag, the name the entry would hold (DW_AT_name as a
// text or a .debug_str offset) and the section offsets its first
// DW_AT_abstract_origin and DW_AT_specification name (0: none). False when
// the short way does not tell what the parse would (an abbreviation not in
// the cache, a definition the parse steps over the long way, a value that
// does not read, an entry of code 0, a reference of another form): the
// caller reads the entry then. Only reads: safe from several threads once
// the unit's abbreviations are in the cache.
struct EntryNameFacts {
    U64 tag = 0;
    const char* name = nullptr;
    U64 origin = 0;
    U64 declaration = 0; // the declaration it completes (DW_AT_specification)
};
bool entry_name_facts(const DwarfContext* context, const DwarfUnit* unit, U64 offset, EntryNameFacts* facts);
// The entry's first slot with that attribute decoded, or null.
DwarfAttrValue* attr_fetch(DebugInfoEntry* entry, U32 attribute);
// The entry's first slot with that attribute, or null. Inline: the readers
// ask it millions of times while a large program opens, mostly answered by
// the abbreviation's mask.
inline const DwarfAttrSlot* attr_find(const DebugInfoEntry* entry, U32 attribute)
{
    if (!entry)
        return nullptr;
    const U16 wanted = static_cast<U16>(attribute);
    if (entry->abbrev && entry->abbrev->attributeMask && !(entry->abbrev->attributeMask & attr_mask_bit(wanted)))
        return nullptr;
    const DwarfAttrSlot* first = die_slots(entry);
    for (U32 i = 0; i < entry->slotCount; ++i) {
        if (first[i].attribute == wanted)
            return &first[i];
    }
    return nullptr;
}
// Frees a value record and its location description; null is fine.
void attr_value_free(DwarfAttrValue* value);
using AttrValuePtr = Owned<DwarfAttrValue, attr_value_free>;

// Form classes. A unit-relative reference (DW_FORM_ref1 to ref_udata); a
// constant (data1 to data8, udata, sdata); a form whose value is the
// unsigned number itself (addr, the constants but sdata, the unit-relative
// references, sec_offset).
bool form_is_unit_ref(U32 form);
bool form_is_constant(U32 form);
bool form_is_plain_number(U32 form);
} // namespace dwarf

int dwarf_attrval_flag(DebugInfoEntry* entry, U32 attribute, int* flag);
int dwarf_attrval_string(DebugInfoEntry* entry, U32 attribute, const char** text);
int dwarf_attrval_signed(DebugInfoEntry* entry, U32 attribute, I64* value);
int dwarf_attrval_unsigned(DebugInfoEntry* entry, U32 attribute, U64* value);

int dwarf_formaddr(const DwarfAttrValue* value, U64* out);
int dwarf_formudata(const DwarfAttrValue* value, U64* out);
int dwarf_formsdata(const DwarfAttrValue* value, I64* out);
// 1 or 0; -1 for another form (after code 25).
int dwarf_formflag(const DwarfAttrValue* value);
// The section offset; -1 for another form (after code 25).
I64 dwarf_global_formref(const DwarfAttrValue* value);
// 0 with the block; 1 for another form (after code 25).
int dwarf_formblock(const DwarfAttrValue* value, U64* length, const U8** data);
