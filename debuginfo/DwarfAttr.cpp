/*
 * Decodes the attribute values of debugging entries from their unit's bytes, in two stages. The
 * parse stage, attr_init_all with fillPlainSlots as its short way and attr_init as its careful
 * one, walks an abbreviation's definitions and notes each value's position and form in a slot; of
 * the values themselves it keeps only a name. The read stage goes from a slot back to the bytes:
 * attr_fetch and attr_create build a value record, attr_slot_number decodes a number without one,
 * and the dwarf_attrval_* and dwarf_form* functions turn the result into a typed answer. Both
 * stages need readValue, fixedValueSize and the size table to agree on each form's width, since
 * one wrong step would misplace every later slot of the entry. Value records come from a pool per
 * thread and return to it through attr_value_free.
 */
#include "debuginfo/DwarfAttr.h"

#include "debuginfo/DataReader.h"
#include "debuginfo/DwarfAbbrev.h"
#include "debuginfo/DwarfCodeNames.h"
#include "debuginfo/DwarfConstants.h"
#include "debuginfo/DwarfDie.h"
#include "debuginfo/DwarfUnit.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <new>

namespace {
// A chain of DW_FORM_indirect longer than this is malformed data.
constexpr int MaxIndirect = 4;

// One decoded value; which field holds what depends on the form. Numbers sit in value.
// DW_FORM_string keeps its text pointer in value as an integer, while DW_FORM_strp keeps the table
// offset in value and the text in value2. Blocks, expressions and signatures keep their length in
// value and their bytes in value2.
struct Decoded {
    U64 value = 0;
    const void* value2 = nullptr;
    // Set for the four DW_FORM_block forms but not for DW_FORM_exprloc, so attr_create fills the
    // block fields of a record only for the former.
    bool isBlock = false;
};

// The view of the unit's bytes in its section: every read of an entry's
// values stays inside its unit.
DataReader unitView(const DwarfContext* ctx, const DwarfSection* section, const DwarfUnit* unit)
{
    // Without section data the reader is a default one, which callers that touch the bytes
    // directly recognise by its null data().
    if (!section || !section->data)
        return {};
    // The smaller of the two ends wins: a unit whose header claims to end at 0x900 in a section of
    // 0x800 bytes is read up to 0x800.
    U64 end = section->size;
    if (unit && unit->endOffset < end)
        end = unit->endOffset;
    return DataReader(section->data, end, ctx ? ctx->littleEndian : true);
}

const char* strtabText(const DwarfContext* ctx, U64 offset)
{
    // An offset equal to the table size is already outside: with 100 bytes the last usable offset
    // is 99.
    if (!ctx || !ctx->strtab || offset >= ctx->strtabSize)
        return nullptr;
    const char* start = ctx->strtab + offset;
    // A table that ends in a terminator has one behind every offset in it.
    if (ctx->strtab[ctx->strtabSize - 1] == '\0')
        return start;
    // Reached when the table's last byte is no terminator: a text is then accepted only if a zero
    // follows it inside the table, so that no caller runs off the end.
    return std::memchr(start, 0, ctx->strtabSize - offset) ? start : nullptr;
}

// Reads (and so skips) a value of a supported form; false for another form
// or a value that does not fit (the cursor is failed then).
bool readValue(const DwarfContext* ctx, const DataReader& r, DataCursor& c, const DwarfUnit* unit, U32 form,
               Decoded* out)
{
    // A unit without sizes, or no unit at all, falls back to the context's pointer size and to
    // 4-byte offsets. fixedValueSize repeats both rules and has to stay in step with them.
    const unsigned addressSize = unit && unit->addressSize ? unit->addressSize : (ctx ? ctx->pointerSize : 4);
    const unsigned offsetSize = unit && unit->offsetSize ? unit->offsetSize : 4;
    Decoded d;
    switch (form) {
    case DW_FORM_addr:
        if (addressSize != 1 && addressSize != 2 && addressSize != 4 && addressSize != 8)
            return false;
        d.value = r.unsignedValue(c, addressSize);
        break;
    case DW_FORM_data1:
    case DW_FORM_ref1:
    case DW_FORM_flag:
        d.value = r.u8(c);
        break;
    case DW_FORM_data2:
    case DW_FORM_ref2:
        d.value = r.u16(c);
        break;
    case DW_FORM_data4:
    case DW_FORM_ref4:
        d.value = r.u32(c);
        break;
    case DW_FORM_data8:
    case DW_FORM_ref8:
        d.value = r.u64(c);
        break;
    // The signature is handed out as a pointer to its 8 bytes, not as a number; readFixedNumber
    // excludes the form for that reason.
    case DW_FORM_ref_sig8:
        d.value2 = r.bytes(c, 8);
        d.value = 8;
        break;
    case DW_FORM_udata:
    case DW_FORM_ref_udata:
        d.value = r.uleb128(c);
        break;
    case DW_FORM_sdata:
        d.value = static_cast<U64>(r.sleb128(c));
        break;
    case DW_FORM_string:
        d.value = reinterpret_cast<U64>(r.cstring(c));
        break;
    // An offset outside the string table does not fail the read: the value has been stepped over
    // correctly, and value2 is simply null.
    case DW_FORM_strp:
        d.value = r.address(c, offsetSize);
        d.value2 = c ? strtabText(ctx, d.value) : nullptr;
        break;
    case DW_FORM_sec_offset:
        d.value = r.address(c, offsetSize);
        break;
    // DWARF 2 gave this form the size of an address, later versions the size of an offset. In a
    // version 2 unit with 8-byte addresses and 4-byte offsets it takes 8 bytes, in version 3 it
    // takes 4.
    case DW_FORM_ref_addr:
        d.value = r.address(c, unit && unit->version == 2 ? addressSize : offsetSize);
        break;
    case DW_FORM_block1:
    case DW_FORM_block2:
    case DW_FORM_block4:
    case DW_FORM_block:
    // The length comes first, in 1, 2 or 4 bytes or as a LEB128 number, and the data follows
    // directly. For DW_FORM_block2 with a length of 5 the cursor moves on by 7 bytes.
    case DW_FORM_exprloc: {
        const U64 length = form == DW_FORM_block1   ? r.u8(c)
                           : form == DW_FORM_block2 ? r.u16(c)
                           : form == DW_FORM_block4 ? r.u32(c)
                                                    : r.uleb128(c);
        d.value = length;
        d.value2 = r.bytes(c, length);
        d.isBlock = form != DW_FORM_exprloc;
        break;
    }
    // The attribute's presence is its value; no byte belongs to it and the cursor stays where it
    // is.
    case DW_FORM_flag_present:
        d.value = 1;
        break;
    default:
        return false;
    }
    // The reads above do not check for failure one by one: a failed cursor is caught here, before
    // the caller's result is touched.
    if (!c)
        return false;
    // A null out asks only for the cursor to be moved behind the value.
    if (out)
        *out = d;
    return true;
}

// The size of a value of a form whose values all have one size in the unit;
// 0 for a form read by its bytes (numbers of variable length, texts,
// blocks), and for an address size readValue refuses.
unsigned fixedValueSize(const DwarfContext* ctx, const DwarfUnit* unit, U32 form)
{
    const unsigned addressSize = unit && unit->addressSize ? unit->addressSize : (ctx ? ctx->pointerSize : 4);
    const unsigned offsetSize = unit && unit->offsetSize ? unit->offsetSize : 4;
    switch (form) {
    case DW_FORM_addr:
        return addressSize == 1 || addressSize == 2 || addressSize == 4 || addressSize == 8 ? addressSize : 0;
    case DW_FORM_data1:
    case DW_FORM_ref1:
    case DW_FORM_flag:
        return 1;
    case DW_FORM_data2:
    case DW_FORM_ref2:
        return 2;
    case DW_FORM_data4:
    case DW_FORM_ref4:
        return 4;
    case DW_FORM_data8:
    case DW_FORM_ref8:
    case DW_FORM_ref_sig8:
        return 8;
    case DW_FORM_sec_offset:
        return offsetSize;
    case DW_FORM_ref_addr:
        return unit && unit->version == 2 ? addressSize : offsetSize;
    // DW_FORM_flag_present ends here as well. Its 0 means no bytes rather than a variable size,
    // which is why attr_init_all tests for that form separately.
    default:
        return 0;
    }
}

// The slot's whole attribute code.
U32 slotAttribute(const DebugInfoEntry* entry, const DwarfAttrSlot* slot)
{
    // Slots hold only 16 bits of the code. For a wider one, such as 0x12345 kept as 0x2345, the
    // flag set by attr_init sends the lookup to the abbreviation.
    if (!(slot->flags & DW_SLOT_WIDE_ATTRIBUTE) || !entry || !entry->abbrev)
        return slot->attribute;
    const DwarfAttrDef* def = entry->abbrev->attributes;
    // The slot's index serves as the definition's index. This holds because the parse adds one
    // slot per definition, in list order; skipping a definition there would break it.
    for (auto i = slot - dwarf::die_slots(entry); def && i > 0; --i)
        def = def->next;
    return def ? def->attribute : slot->attribute;
}

// Value records are made and freed once or more per attribute read: each
// thread keeps a few freed ones for the next reads instead of going to the
// heap every time.
class ValueRecordPool {
public:
    // Runs when the thread ends. The kept pieces are raw memory whose records give() has already
    // destroyed, so only the memory is released.
    ~ValueRecordPool()
    {
        for (U32 i = 0; i < m_count; ++i)
            ::operator delete(m_records[i]);
    }
    // Hands out the piece freed last, or a new one when none is kept. The record is constructed
    // afresh either way, and null means out of memory.
    DwarfAttrValue* take()
    {
        void* memory = m_count ? m_records[--m_count] : ::operator new(sizeof(DwarfAttrValue), std::nothrow);
        return memory ? new (memory) DwarfAttrValue : nullptr;
    }
    // Takes any record made by take(), also one from another thread: the memory is from the common
    // heap, so it may join this thread's pool. The record is destroyed first, as take() constructs
    // a new one in its place.
    void give(DwarfAttrValue* value)
    {
        value->~DwarfAttrValue();
        if (m_count < Kept)
            m_records[m_count++] = value;
        else
            ::operator delete(value);
    }

private:
    // Beyond this many kept records the memory goes back to the heap, which bounds what an idle
    // thread holds.
    static constexpr U32 Kept = 16;
    void* m_records[Kept];
    U32 m_count = 0;
};
thread_local ValueRecordPool t_valueRecords;

bool formSupported(U32 form)
{
    // The range takes in DW_FORM_indirect, which readValue refuses. Callers therefore resolve or
    // exclude that form themselves before they rely on this answer.
    return (form >= DW_FORM_addr && form <= DW_FORM_flag_present && form != 0x02) || form == DW_FORM_ref_sig8;
}

void reportForm(DwarfContext* ctx, const char* function, I32 site, U32 attribute, const DebugInfoEntry* entry,
                U32 form)
{
    // The attribute's name is copied out of the shared hexadecimal buffer
    // before the form's name can overwrite it.
    thread_local char attributeText[40];
    std::snprintf(attributeText, sizeof attributeText, "%s", dwarf::attr_name_text(attribute));
    dwarf::report_error_details(ctx, DWE_ATTR_FORM, function, site, attributeText,
                                entry ? entry->name : nullptr, dwarf::form_name_text(form));
}
} // namespace

// Parses one value with full checks and reports. The slot is appended and the offset moved only
// after the value has been read, so on failure the offset still stands at this value and the entry
// has no slot for it.
int dwarf::attr_init(DwarfContext* context, const DwarfSection* section, U64* offset, int /*offsetSize*/,
                     DwarfUnit* unit, DebugInfoEntry* entry, const DwarfAttrDef* definition, U32 form,
                     DwarfErrorRecord* error)
{
    if (!context || !section || !offset || !unit || !entry || !definition) {
        dwarf::report_error(context, error, DWE_ARGUMENT, "_dwarf_attr_init", 1);
        return DWE_ARGUMENT;
    }
    const DataReader r = unitView(context, section, unit);
    DataCursor c(*offset);
    DwarfAttrSlot slot;
    // The cut to 16 bits is made good by the flag below, which lets slotAttribute find the whole
    // code again.
    slot.attribute = static_cast<U16>(definition->attribute);
    if (definition->attribute > 0xFFFF)
        slot.flags |= DW_SLOT_WIDE_ATTRIBUTE;
    U32 realForm = form;
    // Each round reads the next form code from the entry's own bytes. Up to four codes are
    // followed; if the fourth again names DW_FORM_indirect, the fifth round has hops at 4 and
    // reports.
    for (int hops = 0; realForm == DW_FORM_indirect; ++hops) {
        const U64 f = r.uleb128(c);
        if (!c || hops >= MaxIndirect) {
            reportForm(context, "_dwarf_attr_init", 2, definition->attribute, entry, DW_FORM_indirect);
            return DWE_ATTR_FORM;
        }
        realForm = static_cast<U32>(f);
        slot.flags |= DW_SLOT_INDIRECT;
    }
    // Taken behind the form codes of an indirect chain, so a later read starts at the value itself
    // with the resolved form and need not follow the chain again.
    slot.valueOffset = static_cast<U32>(c.offset());
    Decoded d;
    if (!formSupported(realForm)) {
        reportForm(context, "_dwarf_attr_init", 3, definition->attribute, entry, realForm);
        return DWE_ATTR_FORM;
    }
    // Every supported form fits the slot's byte.
    slot.form = static_cast<U8>(realForm);
    if (!readValue(context, r, c, unit, realForm, &d)) {
        // The value runs past its unit.
        reportForm(context, "_dwarf_attr_init", 4, definition->attribute, entry, realForm);
        return DWE_ATTR_FORM;
    }
    // This path appends through die_append_slot rather than writing behind the entry, so it also
    // serves entries that have no slot room there.
    if (!dwarf::die_append_slot(entry, slot)) {
        dwarf::report_error(context, error, DWE_MEMORY, "_dwarf_attr_alloc", 2);
        return DWE_MEMORY;
    }
    if ((definition->attribute & 0xFFFF) == DW_AT_name && (realForm == DW_FORM_string || realForm == DW_FORM_strp))
        entry->name = realForm == DW_FORM_string ? reinterpret_cast<const char*>(d.value)
                                                 : static_cast<const char*>(d.value2);
    *offset = c.offset();
    return 0;
}

// Tells whether a definition can take the short parse: the code fits a slot, and the form is known
// before the entry's bytes are seen. DW_FORM_indirect is excluded by name because formSupported
// lets it through.
bool dwarf::attr_def_is_plain(U32 attribute, U32 form)
{
    return attribute <= 0xFFFF && form != DW_FORM_indirect && formSupported(form);
}

namespace {
// The value sizes fillPlainSlots steps over by a table, for the forms below
// 0x21: a size of its own (0 for flag_present), or one of the unit's, or
// none (read the value).
enum : U8 { SizeOfOffset = 0xFD, SizeOfUnit = 0xFE, SizeRead = 0xFF };
// One past DW_FORM_ref_sig8 (0x20), the highest supported form, so that it still has an entry in
// the table.
constexpr U8 PlainFormCount = 0x21;
constexpr auto g_plainSizes = [] {
    std::array<U8, PlainFormCount> sizes{};
    // Everything not set below must be read to find its end. A form newly supported by readValue
    // thus works without an entry here, only more slowly.
    sizes.fill(SizeRead);
    sizes[DW_FORM_flag_present] = 0;
    sizes[DW_FORM_data1] = sizes[DW_FORM_ref1] = sizes[DW_FORM_flag] = 1;
    sizes[DW_FORM_data2] = sizes[DW_FORM_ref2] = 2;
    sizes[DW_FORM_data4] = sizes[DW_FORM_ref4] = 4;
    sizes[DW_FORM_data8] = sizes[DW_FORM_ref8] = sizes[DW_FORM_ref_sig8] = 8;
    sizes[DW_FORM_strp] = sizes[DW_FORM_sec_offset] = SizeOfOffset;
    // Both depend on the unit's address size, DW_FORM_ref_addr also on its version, so
    // fixedValueSize works them out for each unit.
    sizes[DW_FORM_addr] = sizes[DW_FORM_ref_addr] = SizeOfUnit;
    return sizes;
}();

// A value fillPlainSlots does not step over by a table size: a name (which
// is looked at), a size of the unit, a number of variable length, a text, a
// block. False when it cannot be read.
bool readPlainValue(DwarfContext* ctx, const DataReader& r, const DwarfUnit* unit, const DwarfAttrDef* def, U64 at,
                    U64* end, const char** name, bool* named)
{
    const U32 form = def->form;
    if (def->attribute != DW_AT_name) {
        // The end is computed without a range check; fillPlainSlots compares it with the unit's
        // end. A size of 0 stands for an address size that readValue refuses.
        if (form == DW_FORM_addr || form == DW_FORM_ref_addr) {
            const unsigned size = fixedValueSize(ctx, unit, form);
            *end = at + size;
            return size != 0;
        }
        // No result is asked for: the value is read only to learn where it ends.
        DataCursor c(at);
        if (!readValue(ctx, r, c, unit, form, nullptr))
            return false;
        *end = c.offset();
        return true;
    }
    // Most names are offsets into .debug_str, read here as readValue would.
    const unsigned offsetSize = unit->offsetSize ? unit->offsetSize : 4;
    // When the offset does not fit, this falls through to readValue, which fails on it in the
    // usual way.
    if (form == DW_FORM_strp && (offsetSize == 4 || offsetSize == 8) && r.isValidRange(at, offsetSize)) {
        *end = at + offsetSize;
        *name = strtabText(ctx, DataReader::decode(r.data() + at, offsetSize, r.isLittleEndian()));
        *named = true;
        return true;
    }
    DataCursor c(at);
    Decoded d;
    if (!readValue(ctx, r, c, unit, form, &d))
        return false;
    *end = c.offset();
    // named is kept apart from name because a DW_FORM_strp offset outside the table gives a null
    // name that still counts as found. A name in another form is stepped over and leaves both
    // alone.
    if (form == DW_FORM_string || form == DW_FORM_strp) {
        *name = form == DW_FORM_string ? reinterpret_cast<const char*>(d.value) : static_cast<const char*>(d.value2);
        *named = true;
    }
    return true;
}

// A number of a form of a size of its own or of the unit's offsets at at,
// read as readValue reads it: its width with *value; 0 when it does not fit
// (readValue fails then too); -1 for another form, which readValue reads.
int readFixedNumber(const DataReader& r, const DwarfUnit* unit, U32 form, U64 at, U64* value)
{
    // DW_FORM_ref_sig8 has a table size of 8 but its value is a pointer to bytes, so decoding it
    // as a number here would differ from readValue.
    if (form >= PlainFormCount || form == DW_FORM_ref_sig8)
        return -1;
    const U8 size = g_plainSizes[form];
    // DW_FORM_flag_present, with size 0, also goes to readValue: a width of 0 returned from here
    // would mean a value that does not fit.
    if (size == SizeRead || size == SizeOfUnit || size == 0)
        return -1;
    const unsigned width = size == SizeOfOffset ? (unit && unit->offsetSize ? unit->offsetSize : 4u) : size;
    if (width > 8)
        return -1;
    // The range is checked before decoding, and *value stays as it was when the number does not
    // fit.
    if (!r.isValidRange(at, width))
        return 0;
    *value = DataReader::decode(r.data() + at, width, r.isLittleEndian());
    return static_cast<int>(width);
}

// The short way of attr_init_all for an abbreviation of plain definitions
// only: each value is stepped over by its size, or read where it has none,
// and only a name is looked at. False, with the entry untouched, for
// anything that needs a closer look (a value that does not fit, an address
// size readValue refuses, more definitions than room): attr_init_all's
// loop then parses the entry afresh and reports what it finds.
bool fillPlainSlots(DwarfContext* ctx, const DataReader& r, DwarfUnit* unit, DebugInfoEntry* entry, U64* offset)
{
    const U8* data = r.data();
    const U64 limit = r.size();
    if (!data)
        return false;
    // The offset size as fixedValueSize gives it.
    const unsigned offsetSize = unit->offsetSize ? unit->offsetSize : 4;
    const U32 room = entry->abbrev->attributeCount;
    // The slots lie directly behind the entry in the same allocation, with room for as many as the
    // abbreviation counts.
    auto* firstSlot = reinterpret_cast<DwarfAttrSlot*>(entry + 1);
    const char* name = nullptr;
    bool named = false;
    U64 at = *offset;
    U32 n = 0;
    // In a unit with 4-byte offsets, a DW_FORM_data1, a DW_FORM_strp that is no name and a
    // DW_FORM_flag_present starting at 0x100 get slots at 0x100, 0x101 and 0x105, and the offset
    // ends at 0x105.
    for (const DwarfAttrDef* def = entry->abbrev->attributes; def; def = def->next, ++n) {
        if (n == room)
            return false;
        const U32 form = def->form;
        // Plain forms lie below 0x21.
        const U8 size = def->attribute == DW_AT_name || form >= PlainFormCount ? SizeRead : g_plainSizes[form];
        U64 end;
        if (size == SizeOfOffset)
            end = at + offsetSize;
        else if (size != SizeRead && size != SizeOfUnit)
            end = at + size;
        else if (!readPlainValue(ctx, r, unit, def, at, &end, &name, &named))
            return false;
        // One check covers all three ways of finding the end. A value may end exactly at the
        // unit's end.
        if (end > limit)
            return false;
        firstSlot[n] = DwarfAttrSlot{static_cast<U32>(at), static_cast<U16>(def->attribute), static_cast<U8>(form), 0};
        at = end;
    }
    // The count, the name and the offset are set only once all values fit. Slots already written
    // before a failure lie beyond the count, so the slower loop can overwrite them.
    entry->slotCount = n;
    if (named)
        entry->name = name;
    *offset = at;
    return true;
}
} // namespace

// The short way for a caller that already holds the unit's reader. It skips the tests
// attr_init_all makes first: unit and abbreviation must exist, the entry must have no slots yet
// and room behind it, and all definitions must be plain. A code above 16 bits would lose its upper
// part here without the flag that marks it.
bool dwarf::attr_fill_plain(DwarfContext* context, const DataReader& reader, DwarfUnit* unit, DebugInfoEntry* entry,
                            U64* offset)
{
    return fillPlainSlots(context, reader, unit, entry, offset);
}

int dwarf::attr_init_all(DwarfContext* context, const DwarfSection* section, U64* offset, int offsetSize,
                         DwarfUnit* unit, DebugInfoEntry* entry, DwarfErrorRecord* error)
{
    // An entry without an abbreviation has nothing to parse; this counts as success and the offset
    // stays put.
    if (!entry || !entry->abbrev)
        return 0;
    // An entry has a few values and the reader parses every entry of a
    // unit: the view and the slot room are taken once per entry. A
    // definition that needs more (an indirect form, a code above 16 bits,
    // a value that does not fit, and so a report) goes through attr_init.
    const DataReader r = unitView(context, section, unit);
    const bool plain = context && section && unit;
    // Entries in DIE_ARENA storage are kept out because they have no slot room behind them.
    // Existing slots also rule out the short way, which writes from the first slot on.
    if (plain && entry->slotCount == 0 && entry->storage != dwarf::DIE_ARENA
        && entry->abbrev->plainAttributeCount == entry->abbrev->attributeCount
        && fillPlainSlots(context, r, unit, entry, offset))
        return 0;
    auto* filled = reinterpret_cast<DwarfAttrSlot*>(entry + 1);
    // Room of 0 sends each definition of an arena entry through attr_init and so through
    // die_append_slot.
    const U32 room = entry->storage == dwarf::DIE_ARENA ? 0 : entry->abbrev->attributeCount;
    for (const DwarfAttrDef* def = entry->abbrev->attributes; def; def = def->next) {
        const U32 form = def->form;
        if (plain && form != DW_FORM_indirect && def->attribute <= 0xFFFF && entry->slotCount < room
            && formSupported(form)) {
            const U64 at = *offset;
            U64 end = at;
            bool fits = true;
            Decoded d;
            // Most values are stepped over by their size; only a name is
            // read here.
            if (const unsigned size = fixedValueSize(context, unit, form);
                size != 0 && def->attribute != DW_AT_name) {
                fits = r.isValidRange(at, size) && r.data();
                end = at + size;
            } else if (form != DW_FORM_flag_present) {
                DataCursor c(at);
                fits = readValue(context, r, c, unit, form, &d);
                end = c.offset();
            }
            if (fits) {
                filled[entry->slotCount] =
                    DwarfAttrSlot{static_cast<U32>(at), static_cast<U16>(def->attribute), static_cast<U8>(form), 0};
                entry->slotCount = entry->slotCount + 1;
                if (def->attribute == DW_AT_name && (form == DW_FORM_string || form == DW_FORM_strp))
                    entry->name = form == DW_FORM_string ? reinterpret_cast<const char*>(d.value)
                                                         : static_cast<const char*>(d.value2);
                *offset = end;
                continue;
            }
        }
        // The offset still points at the value that was not taken above, so attr_init reads the
        // same bytes again and makes the report. A failure ends the parse, with the slots of the
        // earlier definitions kept.
        const int result = dwarf::attr_init(context, section, offset, offsetSize, unit, entry, def, def->form, error);
        if (result != 0)
            return result;
    }
    return 0;
}

// Reads one value into a record that the caller frees with attr_value_free. form must be the
// resolved one, as a slot holds it; indirect is only passed on to the record. Entry and unit may
// be null: the read then runs to the section's end with the context's sizes.
DwarfAttrValue* dwarf::attr_create(DwarfContext* context, const DwarfSection* section, U64* offset,
                                   int /*offsetSize*/, DwarfUnit* unit, DebugInfoEntry* entry,
                                   const DwarfAttrSlot* slot, U32 form, int indirect, DwarfErrorRecord* error)
{
    if (!context || !section || !offset || !slot) {
        dwarf::report_error(context, error, DWE_ARGUMENT, "_dwarf_attr_create", 1);
        return nullptr;
    }
    const DataReader r = unitView(context, section, unit);
    Decoded d;
    U64 end = *offset;
    bool read = false;
    if (formSupported(form)) {
        // Most values asked for are numbers of a fixed size.
        if (const int width = readFixedNumber(r, unit, form, *offset, &d.value); width >= 0) {
            read = width > 0;
            end = *offset + static_cast<U64>(width);
            // readFixedNumber yields only the offset of such a string, so the text is looked up
            // here as readValue would have done.
            if (read && form == DW_FORM_strp)
                d.value2 = strtabText(context, d.value);
        } else {
            DataCursor c(*offset);
            read = readValue(context, r, c, unit, form, &d);
            end = c.offset();
        }
    }
    if (!read) {
        reportForm(context, "_dwarf_attr_create", 2, slotAttribute(entry, slot), entry, form);
        return nullptr;
    }
    DwarfAttrValue* value = t_valueRecords.take();
    if (!value) {
        dwarf::report_error(context, error, DWE_ARGUMENT, "_dwarf_attr_create", 3);
        return nullptr;
    }
    value->entry = entry;
    value->attribute = slotAttribute(entry, slot);
    value->form = form;
    value->indirect = indirect;
    value->value = d.value;
    value->value2 = d.value2;
    if (d.isBlock) {
        value->blockLength = d.value;
        value->blockData = static_cast<const U8*>(d.value2);
    }
    *offset = end;
    return value;
}

// Returns a new record for the caller to free, or null both when the attribute is absent and when
// it cannot be read. Callers that must tell the two apart ask attr_find first, as fetchFor does.
DwarfAttrValue* dwarf::attr_fetch(DebugInfoEntry* entry, U32 attribute)
{
    const DwarfAttrSlot* slot = dwarf::attr_find(entry, attribute);
    if (!slot || !entry->context || !entry->unit)
        return nullptr;
    const DwarfSection* section = dwarf::unit_section(entry->context, entry->unit->kind);
    // A copy, because attr_create moves the offset it is given and the slot has to keep its
    // position for later reads.
    U64 offset = slot->valueOffset;
    return dwarf::attr_create(entry->context, section, &offset, entry->unit->offsetSize, entry->unit, entry, slot,
                              slot->form, (slot->flags & DW_SLOT_INDIRECT) ? 1 : 0, nullptr);
}

// Decodes a slot's value without making a record, and returns false without a report. What *value
// means follows the form: for a block it is the length, for DW_FORM_strp the offset in the string
// table.
bool dwarf::attr_slot_number(const DebugInfoEntry* entry, const DwarfAttrSlot* slot, U64* value)
{
    if (!entry || !slot || !value || !entry->context || !entry->unit || !formSupported(slot->form))
        return false;
    const DwarfSection* section = dwarf::unit_section(entry->context, entry->unit->kind);
    if (!section)
        return false;
    const DataReader r = unitView(entry->context, section, entry->unit);
    // A number of a size of its own or of the unit's offsets is decoded in
    // place, as readValue would read it.
    if (const int width = readFixedNumber(r, entry->unit, slot->form, slot->valueOffset, value); width >= 0)
        return width > 0;
    DataCursor c(slot->valueOffset);
    Decoded d;
    if (!readValue(entry->context, r, c, entry->unit, slot->form, &d))
        return false;
    *value = d.value;
    return true;
}

// Collects tag, name and references straight from the bytes, without making an entry. False means
// only that this way does not suffice, and the caller has to parse the entry; *facts is written on
// success alone.
bool dwarf::entry_name_facts(const DwarfContext* context, const DwarfUnit* unit, U64 offset, EntryNameFacts* facts)
{
    if (!context || !unit || !facts || unit->firstEntryOffset == 0 || offset < unit->firstEntryOffset)
        return false;
    const DataReader r = unitView(context, dwarf::unit_section(context, unit->kind), unit);
    if (!r.data() || offset >= r.size())
        return false;
    DataCursor c(offset);
    const U64 code = r.uleb128(c);
    // Only a table met by an earlier find is used, so this call does not itself parse
    // abbreviations. Code 0, which ends a list of siblings, names no entry.
    const DwarfAbbrev* abbrev = c && code != 0 ? dwarf::abbrev_known(unit, code) : nullptr;
    if (!abbrev)
        return false;
    EntryNameFacts found;
    found.tag = abbrev->tag;
    bool haveOrigin = false;
    bool haveDeclaration = false;
    const unsigned offsetSize = unit->offsetSize ? unit->offsetSize : 4;
    for (const DwarfAttrDef* def = abbrev->attributes; def; def = def->next) {
        if (!dwarf::attr_def_is_plain(def->attribute, def->form))
            return false;
        const bool wanted = def->attribute == DW_AT_name || def->attribute == DW_AT_abstract_origin
                            || def->attribute == DW_AT_specification;
        // The values of a size of their own are stepped over, as the parse
        // steps over them.
        const U8 size = def->form < PlainFormCount ? g_plainSizes[def->form] : SizeRead;
        // A wanted attribute is decoded even when its size is known, because its value is needed
        // and not only its end.
        if (!wanted && size != SizeRead && size != SizeOfUnit) {
            const U64 end = c.offset() + (size == SizeOfOffset ? offsetSize : size);
            if (end > r.size())
                return false;
            c.seek(end);
            continue;
        }
        Decoded d;
        if (!readValue(context, r, c, unit, def->form, &d))
            return false;
        if (def->attribute == DW_AT_name) {
            // The parse keeps the last name of these two forms, and no other.
            if (def->form == DW_FORM_string || def->form == DW_FORM_strp)
                found.name = def->form == DW_FORM_string ? reinterpret_cast<const char*>(d.value)
                                                         : static_cast<const char*>(d.value2);
        } else if (def->attribute == DW_AT_abstract_origin || def->attribute == DW_AT_specification) {
            // Of several references of one kind the first counts, unlike the name, where the last
            // does. The value has already been read at this point, so the cursor stands at the
            // next one even when it is ignored.
            bool& seen = def->attribute == DW_AT_abstract_origin ? haveOrigin : haveDeclaration;
            if (seen)
                continue;
            seen = true;
            // A reference by type signature cannot be turned into an offset here, so it is left to
            // the full parse.
            if (def->form != DW_FORM_ref_addr && !dwarf::form_is_unit_ref(def->form))
                return false;
            (def->attribute == DW_AT_abstract_origin ? found.origin : found.declaration) =
                def->form == DW_FORM_ref_addr ? d.value : unit->offset + d.value;
        }
    }
    *facts = found;
    return true;
}

bool dwarf::form_is_unit_ref(U32 form)
{
    // The five unit-relative forms have consecutive codes; DW_FORM_ref_addr lies just below them
    // and DW_FORM_ref_sig8 well above, so both stay out.
    return form >= DW_FORM_ref1 && form <= DW_FORM_ref_udata;
}

bool dwarf::form_is_constant(U32 form)
{
    switch (form) {
    case DW_FORM_data1:
    case DW_FORM_data2:
    case DW_FORM_data4:
    case DW_FORM_data8:
    case DW_FORM_udata:
    case DW_FORM_sdata:
        return true;
    default:
        return false;
    }
}

bool dwarf::form_is_plain_number(U32 form)
{
    // DW_FORM_sdata is left out because a negative number would come back as a huge unsigned one.
    return form == DW_FORM_addr || (form_is_constant(form) && form != DW_FORM_sdata) || form_is_unit_ref(form)
           || form == DW_FORM_sec_offset;
}

void dwarf::attr_value_free(DwarfAttrValue* value)
{
    if (!value)
        return;
    // Releases what was attached to the value first, while the record still holds the pointer. A
    // location without a release function is left alone.
    if (value->location && value->releaseLocation)
        value->releaseLocation(value->location);
    t_valueRecords.give(value);
}

namespace {
// Fetches the attribute for a dwarf_attrval_* operation: null after the
// argument report; found false when absent.
dwarf::AttrValuePtr fetchFor(DebugInfoEntry* entry, const void* out, U32 attribute, const char* function,
                             bool* argumentError, bool* absent)
{
    *argumentError = false;
    *absent = false;
    if (!entry || !out) {
        dwarf::report_error(entry ? entry->context : nullptr, nullptr, DWE_ARGUMENT, function, 1);
        *argumentError = true;
        return nullptr;
    }
    if (!dwarf::attr_find(entry, attribute)) {
        *absent = true;
        return nullptr;
    }
    return dwarf::AttrValuePtr(dwarf::attr_fetch(entry, attribute));
}

// Needs an entry that is not null, which fetchFor's argument check has ensured by the time its
// callers get here. The name is copied for the same reason as in reportForm.
void reportMissing(DebugInfoEntry* entry, U32 attribute, const char* function)
{
    thread_local char attributeText[40];
    std::snprintf(attributeText, sizeof attributeText, "%s", dwarf::attr_name_text(attribute));
    dwarf::report_error_details(entry->context, DWE_NO_ATTRIBUTE, function, 2, attributeText, entry->name);
}

// Widens by the form's own width, so the top bit of the stored bytes is the sign: 0xFF in
// DW_FORM_data1 gives -1, but 0x00FF in DW_FORM_data2 gives 255. DW_FORM_udata is refused through
// ok, as are references and flags.
I64 signedOf(const DwarfAttrValue* v, bool* ok)
{
    *ok = true;
    switch (v->form) {
    case DW_FORM_data1:
        return static_cast<I8>(v->value);
    case DW_FORM_data2:
        return static_cast<I16>(v->value);
    case DW_FORM_data4:
    case DW_FORM_sec_offset:
        return static_cast<I32>(v->value);
    case DW_FORM_data8:
    case DW_FORM_sdata:
        return static_cast<I64>(v->value);
    default:
        *ok = false;
        return 0;
    }
}
} // namespace

// Returns 0 with *flag set to 0 or 1, -1 when the attribute is absent and 1 on failure. Absence is
// not reported here, unlike in the string and signed variants.
int dwarf_attrval_flag(DebugInfoEntry* entry, U32 attribute, int* flag)
{
    // The forms of a flag read without a value record; anything else, or a
    // value that cannot be read, goes the long way to its report.
    if (entry && flag) {
        const DwarfAttrSlot* slot = dwarf::attr_find(entry, attribute);
        if (!slot)
            return -1;
        U64 number = 0;
        if ((slot->form == DW_FORM_flag_present || slot->form == DW_FORM_flag || slot->form == DW_FORM_data1)
            && dwarf::attr_slot_number(entry, slot, &number)) {
            *flag = number != 0 ? 1 : 0;
            return 0;
        }
    }
    bool argumentError, absent;
    const dwarf::AttrValuePtr v = fetchFor(entry, flag, attribute, "dwarf_attrval_flag", &argumentError, &absent);
    if (argumentError)
        return 1;
    if (absent)
        return -1;
    if (!v)
        return 1;
    int result = 0;
    switch (v->form) {
    case DW_FORM_data1:
    case DW_FORM_flag:
    case DW_FORM_flag_present:
        *flag = v->value != 0 ? 1 : 0;
        break;
    default:
        reportForm(entry->context, "dwarf_attrval_flag", 3, attribute, entry, v->form);
        result = 1;
    }
    return result;
}

// Returns 0, -1 for an absent attribute (reported) or 1 on failure. The text of a DW_FORM_strp is
// not copied: it points into the context's string table, so it outlives the record freed on return
// but not that table.
int dwarf_attrval_string(DebugInfoEntry* entry, U32 attribute, const char** text)
{
    bool argumentError, absent;
    const dwarf::AttrValuePtr v = fetchFor(entry, text, attribute, "dwarf_attrval_string", &argumentError, &absent);
    if (argumentError)
        return 1;
    if (absent) {
        reportMissing(entry, attribute, "dwarf_attrval_string");
        return -1;
    }
    if (!v)
        return 1;
    int result = 0;
    if (v->form == DW_FORM_string) {
        *text = reinterpret_cast<const char*>(v->value);
    } else if (v->form == DW_FORM_strp) {
        *text = static_cast<const char*>(v->value2);
        if (!*text)
            result = 1; // an offset outside .debug_str
    } else {
        reportForm(entry->context, "dwarf_attrval_string", 3, attribute, entry, v->form);
        result = 1;
    }
    return result;
}

// Follows signedOf's choice of forms; for another form it returns 1 without a report of its own
// and leaves *value unchanged.
int dwarf_attrval_signed(DebugInfoEntry* entry, U32 attribute, I64* value)
{
    bool argumentError, absent;
    const dwarf::AttrValuePtr v = fetchFor(entry, value, attribute, "dwarf_attrval_signed", &argumentError, &absent);
    if (argumentError)
        return 1;
    if (absent) {
        reportMissing(entry, attribute, "dwarf_attrval_signed");
        return -1;
    }
    if (!v)
        return 1;
    bool ok = false;
    const I64 s = signedOf(v.get(), &ok);
    if (ok)
        *value = s;
    return ok ? 0 : 1;
}

int dwarf_attrval_unsigned(DebugInfoEntry* entry, U32 attribute, U64* value)
{
    if (!entry || !value) {
        dwarf::report_error(entry ? entry->context : nullptr, nullptr, DWE_ARGUMENT, "dwarf_attrval_unsigned", 1);
        return 1;
    }
    DebugInfoEntry* holder = entry;
    dwarf::DiePtr origin;
    // An entry without a type of its own may take it from its abstract origin, as a concrete copy
    // of a function's parameter does. Only one step is made: the origin's own origin is not
    // searched.
    if ((attribute & 0xFFFF) == DW_AT_type && !dwarf::attr_find(entry, DW_AT_type)) {
        const DwarfAttrSlot* ao = dwarf::attr_find(entry, DW_AT_abstract_origin);
        if (!ao)
            return -1;
        const dwarf::AttrValuePtr ref(dwarf::attr_fetch(entry, DW_AT_abstract_origin));
        if (!ref)
            return 1;
        // die_at_unit_offset is given an offset relative to the unit, so a reference counted from
        // the section's start is not followed.
        if (!dwarf::form_is_unit_ref(ref->form))
            return 1;
        origin.reset(dwarf::die_at_unit_offset(entry, ref->value));
        if (!origin) {
            dwarf::report_error(entry->context, nullptr, DWE_NO_REFERENCE, "dwarf_attrval_unsigned", 3);
            return -1;
        }
        // A type missing on both entries is an ordinary answer and goes unreported; any other
        // missing attribute is reported below.
        if (!dwarf::attr_find(origin.get(), DW_AT_type))
            return -1;
        // origin owns the entry holder now points to and keeps it alive until the function
        // returns.
        holder = origin.get();
    } else if (!dwarf::attr_find(entry, attribute)) {
        reportMissing(entry, attribute, "dwarf_attrval_unsigned");
        return -1;
    }
    // A plain number is read without a value record.
    if (const DwarfAttrSlot* slot = dwarf::attr_find(holder, attribute);
        slot && dwarf::form_is_plain_number(slot->form) && dwarf::attr_slot_number(holder, slot, value))
        return 0;
    // The longer way, for values the quick read did not deliver: attr_create makes the report when
    // the value cannot be read, and a form that is no plain number ends in 1.
    const dwarf::AttrValuePtr v(dwarf::attr_fetch(holder, attribute));
    if (!v || !dwarf::form_is_plain_number(v->form))
        return 1;
    *value = v->value;
    return 0;
}

int dwarf_formaddr(const DwarfAttrValue* value, U64* out)
{
    if (!value || !out || value->form != DW_FORM_addr) {
        dwarf::report_error(value && value->entry ? value->entry->context : nullptr, nullptr, DWE_ARGUMENT,
                            "dwarf_formaddr", 1);
        return 1;
    }
    *out = value->value;
    return 0;
}

// Accepts fewer forms than dwarf_attrval_unsigned: addresses and references are refused here and
// have functions of their own.
int dwarf_formudata(const DwarfAttrValue* value, U64* out)
{
    const bool ok = value && out
                    && ((dwarf::form_is_constant(value->form) && value->form != DW_FORM_sdata)
                        || value->form == DW_FORM_sec_offset);
    if (!ok) {
        dwarf::report_error(value && value->entry ? value->entry->context : nullptr, nullptr, DWE_ARGUMENT,
                            "dwarf_formudata", 1);
        return 1;
    }
    *out = value->value;
    return 0;
}

// The same DW_FORM_data1 byte 0x80 gives -128 here and 128 from dwarf_formudata; the caller's
// choice of function decides how it is read.
int dwarf_formsdata(const DwarfAttrValue* value, I64* out)
{
    bool ok = false;
    const I64 s = value && out ? signedOf(value, &ok) : 0;
    if (!ok) {
        dwarf::report_error(value && value->entry ? value->entry->context : nullptr, nullptr, DWE_ARGUMENT,
                            "dwarf_formsdata", 1);
        return 1;
    }
    *out = s;
    return 0;
}

// The flag itself is the return value, so an error is -1 rather than 1. DW_FORM_data1, which
// dwarf_attrval_flag takes as a flag, is refused here.
int dwarf_formflag(const DwarfAttrValue* value)
{
    if (!value || (value->form != DW_FORM_flag && value->form != DW_FORM_flag_present)) {
        dwarf::report_error(value && value->entry ? value->entry->context : nullptr, nullptr, DWE_ARGUMENT,
                            "dwarf_formflag", 1);
        return -1;
    }
    return value->value != 0 ? 1 : 0;
}

I64 dwarf_global_formref(const DwarfAttrValue* value)
{
    if (value) {
        switch (value->form) {
        case DW_FORM_ref_addr:
        case DW_FORM_sec_offset:
            return static_cast<I32>(static_cast<U32>(value->value));
        case DW_FORM_ref1:
        case DW_FORM_ref2:
        case DW_FORM_ref4:
        case DW_FORM_ref8:
        // These forms count from the start of their unit, so its offset is added to give a place
        // in the section. A value without an entry or unit is counted from 0.
        case DW_FORM_ref_udata: {
            const U32 base = value->entry && value->entry->unit ? value->entry->unit->offset : 0;
            return static_cast<I32>(base + static_cast<U32>(value->value));
        }
        default:
            break;
        }
    }
    dwarf::report_error(value && value->entry ? value->entry->context : nullptr, nullptr, DWE_ARGUMENT,
                        "dwarf_global_formref", 1);
    return -1;
}

// Refuses DW_FORM_exprloc: attr_create fills the block fields only for the four forms tested here
// and leaves an expression's length and bytes in value and value2.
int dwarf_formblock(const DwarfAttrValue* value, U64* length, const U8** data)
{
    if (!value || !length || !data
        || (value->form != DW_FORM_block1 && value->form != DW_FORM_block2 && value->form != DW_FORM_block4
            && value->form != DW_FORM_block)) {
        dwarf::report_error(value && value->entry ? value->entry->context : nullptr, nullptr, DWE_ARGUMENT,
                            "dwarf_formblock", 1);
        return 1;
    }
    *length = value->blockLength;
    *data = value->blockData;
    return 0;
}
