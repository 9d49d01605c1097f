/*
 * Turns location attributes into arrays of descriptions. dwarf_loclist_n picks the route by form:
 * loc_add decodes a block into a heap record kept on the value itself, while an offset is looked
 * up in the context's cache and read by loclist_add on a miss. loclist_add walks the list twice
 * with loclist_add_locdesc, first to count and then to fill, and builds its records in the
 * context's arena. Either way the caller gets pointers it must not free.
 */
#include "debuginfo/DwarfLocList.h"

#include "debuginfo/DwarfArena.h"
#include "debuginfo/DwarfAttr.h"
#include "debuginfo/DwarfCodeNames.h"
#include "debuginfo/DwarfConstants.h"
#include "debuginfo/DwarfDie.h"
#include "debuginfo/DwarfInit.h"
#include "debuginfo/DwarfReaderCaches.h"
#include "debuginfo/DwarfUnit.h"

#include <cstdio>
#include <new>

namespace {
// All address bits set: size 4 gives 0xFFFFFFFF. Size 8 is a case of its own because shifting a
// 64-bit value by 64 is undefined. As an entry's low address this value marks a base-address
// selection.
U64 allOnes(U8 addressSize)
{
    return addressSize >= 8 ? ~U64(0) : (U64(1) << (addressSize * 8)) - 1;
}

// The cached description of a block value: a one-entry array.
struct BlockLocation {
    // An array even for one expression, so that a block value can be handed out as the same
    // DwarfLocDesc** a list gives.
    DwarfLocDesc* entries[1] = {};
};

void releaseBlockLocation(void* p)
{
    auto* location = static_cast<BlockLocation*>(p);
    if (!location)
        return;
    dwarf::loc_desc_free(location->entries[0]);
    delete location;
}

bool isLocationAttribute(U32 attribute)
{
    switch (attribute) {
    case 0x02: // DW_AT_location
    case 0x19: // DW_AT_string_length
    case 0x2a: // DW_AT_return_addr
    case 0x38: // DW_AT_data_member_location
    case 0x40: // DW_AT_frame_base
    case 0x46: // DW_AT_segment
    case 0x48: // DW_AT_static_link
    case 0x4a: // DW_AT_use_location
    case 0x4d: // DW_AT_vtable_elem_location
        return true;
    default:
        return false;
    }
}
} // namespace

// With descs null this only counts; otherwise descs must hold as many descriptions as a counting
// pass from the same offset found. The outputs are written only on success, so an error leaves the
// caller's offset and count as they were.
int dwarf::loclist_add_locdesc(DwarfContext* context, U8 addressSize, const DataReader& section, U64* offset,
                               DwarfLocDesc** descs, U64* count, U64* byteSize)
{
    static const char* const fn = "_dwarf_loclist_add_locdesc";
    if (!context || !offset || !count) {
        dwarf::report_error(context, nullptr, DWE_ARGUMENT, fn, 1);
        return DWE_ARGUMENT;
    }
    const U64 baseSelection = allOnes(addressSize);
    U64 n = 0;
    U64 size = 0;
    DataCursor c(*offset);
    while (c.offset() < section.size()) {
        const U64 low = section.unsignedValue(c, addressSize);
        const U64 high = section.unsignedValue(c, addressSize);
        if (!c)
            break; // a partial entry at the section's end
        DwarfLocDesc* desc = descs ? descs[n] : nullptr;
        if (desc) {
            desc->lowPc = low;
            desc->highPc = high;
        }
        ++n;
        size += 2 * U64(addressSize);
        if (low == 0 && high == 0)
            break;
        // An all-ones low address has a new base in the high one and no expression after it, so
        // reading a length here would lose step with the list. The entry is kept as it stands and
        // no base is added to later ones. Only the counting pass reports it, which spares a second
        // report from the filling pass.
        if (low == baseSelection) {
            if (!descs)
                dwarf::report_error(context, nullptr, DWE_NONE, fn, 2);
            continue;
        }
        const U16 length = section.u16(c);
        const U8* bytes = section.bytes(c, length);
        // Unlike a cut-off address pair, which just ends the list, an expression running past the
        // section fails the whole list.
        if (!c) {
            dwarf::report_error(context, nullptr, DWE_LOC_RANGE, fn, 3);
            return DWE_LOC_RANGE;
        }
        // With 8-byte addresses and a 3-byte expression the entry takes 16 + 2 + 3 = 21 bytes.
        size += 2 + U64(length);
        // Expressions are decoded only in the filling pass, so a bad operation shows up after
        // counting has succeeded.
        if (desc && length) {
            const int code = dwarf::loc_fill_locdesc(context, desc, bytes, length, addressSize, context->arena);
            if (code != 0)
                return code;
        }
    }
    *offset = c.offset();
    *count = n;
    if (byteSize)
        *byteSize = size;
    return 0;
}

DwarfLocList* dwarf::loclist_cached(DwarfContext* context, U64 offset)
{
    DwarfReaderCaches* caches = dwarf::reader_caches(context);
    if (!caches)
        return nullptr;
    const auto it = caches->locLists.find(offset);
    return it == caches->locLists.end() ? nullptr : it->second;
}

// Does not look in the cache itself: call loclist_cached first, or a second list is built and
// replaces the cached one. DWE_NOT_AVAILABLE means a missing section or an offset outside it,
// which dwarf_loclist_n turns into -1 instead of 1.
int dwarf::loclist_add(DwarfContext* context, DwarfUnit* unit, U64 offset, DwarfLocList** out)
{
    static const char* const fn = "_dwarf_loclist_add";
    if (!context || !out) {
        dwarf::report_error(context, nullptr, DWE_ARGUMENT, fn, 1);
        return DWE_ARGUMENT;
    }
    const DwarfSection* section = dwarf::named_section(context, DW_SECT_LOC);
    if (!section || !section->data) {
        dwarf::report_error_details(context, DWE_NO_SECTION, fn, 2, ".debug_loc");
        return DWE_NOT_AVAILABLE;
    }
    if (offset >= section->size) {
        dwarf::report_error(context, nullptr, DWE_ARGUMENT, fn, 3);
        return DWE_NOT_AVAILABLE;
    }
    const U8 addressSize = unit ? unit->addressSize : context->pointerSize;
    if (addressSize == 0 || addressSize > 8) {
        dwarf::report_error(context, nullptr, DWE_ARGUMENT, fn, 4);
        return DWE_ARGUMENT;
    }
    const DataReader r(section->data, section->size, context->littleEndian);
    U64 at = offset;
    U64 count = 0;
    int code = dwarf::loclist_add_locdesc(context, addressSize, r, &at, nullptr, &count, nullptr);
    if (code != 0)
        return code;
    void* record = dwarf::calloc_mem(context->arena, sizeof(DwarfLocList));
    void* array = count ? dwarf::calloc_mem(context->arena, static_cast<U32>(count * sizeof(DwarfLocDesc*))) : nullptr;
    if (!record || (count && !array))
        return DWE_MEMORY;
    auto* list = new (record) DwarfLocList;
    list->offset = offset;
    list->count = count;
    list->descs = static_cast<DwarfLocDesc**>(array);
    for (U64 i = 0; i < count; ++i) {
        void* p = dwarf::calloc_mem(context->arena, sizeof(DwarfLocDesc));
        if (!p)
            return DWE_MEMORY;
        list->descs[i] = new (p) DwarfLocDesc;
    }
    // The counting pass moved the position past the list, so filling has to start from the given
    // offset again.
    at = offset;
    code = dwarf::loclist_add_locdesc(context, addressSize, r, &at, list->descs, &count, &list->byteSize);
    if (code != 0)
        return code;
    if (DwarfReaderCaches* caches = dwarf::reader_caches(context))
        caches->locLists[offset] = list;
    *out = list;
    return 0;
}

// Does nothing when the value already has a description. On failure the value's location stays
// null, so a later call tries again.
int dwarf::loc_add(DebugInfoEntry* entry, DwarfAttrValue* value)
{
    if (!entry || !value || !entry->context) {
        dwarf::report_error(entry ? entry->context : nullptr, nullptr, DWE_ARGUMENT, "_dwarf_loc_add", 1);
        return DWE_ARGUMENT;
    }
    if (value->location)
        return 0;
    auto* location = new (std::nothrow) BlockLocation;
    if (!location) {
        dwarf::report_error(entry->context, nullptr, DWE_MEMORY, "_dwarf_loc_add", 2);
        return DWE_MEMORY;
    }
    // An empty block leaves the entry null, and dwarf_loclist_n then gives a count of 1 with a
    // null description.
    if (value->blockLength) {
        const U8 addressSize = entry->unit ? entry->unit->addressSize : entry->context->pointerSize;
        const int code = dwarf::loc_fill_locexpr(entry->context, &location->entries[0], value->blockData,
                                                 value->blockLength, addressSize);
        if (code != 0) {
            delete location;
            return code;
        }
    }
    value->location = location;
    value->releaseLocation = releaseBlockLocation;
    return 0;
}

int dwarf_loclist_n(DwarfAttrValue* value, DwarfLocDesc*** descs, I64* count)
{
    static const char* const fn = "dwarf_loclist_n";
    DebugInfoEntry* entry = value ? value->entry : nullptr;
    DwarfContext* context = entry ? entry->context : nullptr;
    if (!value || !descs || !count || !entry || !context) {
        dwarf::report_error(context, nullptr, DWE_ARGUMENT, fn, 1);
        return 1;
    }
    if (!isLocationAttribute(value->attribute)) {
        dwarf::report_error_details(context, DWE_ARGUMENT, fn, 2, dwarf::attr_name_text(value->attribute));
        return 1;
    }
    switch (value->form) {
    case DW_FORM_block1:
    case DW_FORM_block2:
    case DW_FORM_block4:
    case DW_FORM_block: {
        if (!value->location && dwarf::loc_add(entry, value) != 0)
            return 1;
        *descs = static_cast<BlockLocation*>(value->location)->entries;
        *count = 1;
        return 0;
    }
    // Older DWARF versions give the .debug_loc offset as data4 or data8, later ones as sec_offset;
    // all three are taken as offsets here.
    case DW_FORM_data4:
    case DW_FORM_data8:
    case DW_FORM_sec_offset: {
        DwarfLocList* list = dwarf::loclist_cached(context, value->value);
        if (!list) {
            const int code = dwarf::loclist_add(context, entry->unit, value->value, &list);
            if (code == DWE_NOT_AVAILABLE) {
                dwarf::report_error(context, nullptr, DWE_LOCLIST_OFFSET, fn, 3);
                return -1;
            }
            if (code != 0)
                return 1;
        }
        *descs = list->descs;
        *count = static_cast<I64>(list->count);
        return 0;
    }
    // A small constant, such as a plain member offset, is no location; -1 lets the caller read the
    // value as a number.
    case DW_FORM_data1:
    case DW_FORM_data2:
        return -1;
    default: {
        // Two shared hex buffers would overwrite each other: the names are
        // rendered into texts of their own.
        static thread_local char attributeText[64];
        static thread_local char formText[64];
        std::snprintf(attributeText, sizeof attributeText, "%s", dwarf::attr_name_text(value->attribute));
        std::snprintf(formText, sizeof formText, "%s", dwarf::form_name_text(value->form));
        dwarf::report_error_details(context, DWE_ATTR_FORM, fn, 4, attributeText, "loclist", formText);
        return -1;
    }
    }
}
