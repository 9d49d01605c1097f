/*
 * Decodes lists of begin and end address pairs from .debug_ranges. parseRangeList does the walking
 * for every route: ranges_parse over a section the caller supplies, ranges_add into an arena list
 * that it caches, and read_ranges into the caller's own array. get_ranges tries the cache before
 * ranges_add, so its entries belong to the arena and must not be freed. Use read_ranges without
 * reports where shared state must stay untouched.
 */
#include "debuginfo/DwarfRanges.h"

#include "debuginfo/DwarfArena.h"
#include "debuginfo/DwarfInit.h"
#include "debuginfo/DwarfReaderCaches.h"
#include "debuginfo/DwarfUnit.h"

#include <algorithm>
#include <new>

namespace {
// ranges_parse with room for capacity entries: the entries beyond it are
// counted, not stored.
void parseRangeList(U8 addressSize, const DataReader& section, U64* offset, DwarfRangeEntry* entries, U64 capacity,
                    U64* count)
{
    // Size 2 gives 0xFFFF. Size 8 is set apart because a shift by 64 is undefined.
    const U64 baseSelection = addressSize >= 8 ? ~U64(0) : (U64(1) << (addressSize * 8)) - 1;
    U64 n = 0;
    DataCursor c(*offset);
    while (c.offset() < section.size()) {
        const U64 begin = section.unsignedValue(c, addressSize);
        const U64 end = section.unsignedValue(c, addressSize);
        if (!c)
            break; // a partial entry at the section's end
        // For a base selection, end holds the new base address, not the end of a range.
        const I32 kind = begin == baseSelection         ? DW_RANGES_ADDRESS_SELECTION
                         : begin == 0 && end == 0 ? DW_RANGES_END
                                                  : DW_RANGES_ENTRY;
        // Counting goes on past the capacity: 40 entries with room for 32 store the first 32 and
        // give a count of 40, which tells the caller how much room to provide.
        if (entries && n < capacity) {
            entries[n].begin = begin;
            entries[n].end = end;
            entries[n].kind = kind;
        }
        ++n;
        if (kind == DW_RANGES_END)
            break;
    }
    *offset = c.offset();
    *count = n;
}
} // namespace

// No capacity is passed on, so entries must have room for the whole list. Call it with null
// entries to get the count, then again from the original offset, since the first call moves it.
int dwarf::ranges_parse(DwarfContext* context, U8 addressSize, const DataReader& section, U64* offset,
                        DwarfRangeEntry* entries, U64* count)
{
    if (!context || !offset || !count) {
        dwarf::report_error(context, nullptr, DWE_ARGUMENT, "_dwarf_ranges_parse", 1);
        return DWE_ARGUMENT;
    }
    parseRangeList(addressSize, section, offset, entries, ~U64(0), count);
    return 0;
}

// Reads the list even when it is cached and then replaces the cache entry; get_ranges does the
// lookup first.
int dwarf::ranges_add(DwarfContext* context, DwarfUnit* unit, U64 offset, DwarfRangeList** out)
{
    static const char* const fn = "_dwarf_ranges_add";
    if (!context || !out) {
        dwarf::report_error(context, nullptr, DWE_ARGUMENT, fn, 1);
        return DWE_ARGUMENT;
    }
    const DwarfSection* section = dwarf::named_section(context, DW_SECT_RANGES);
    if (!section || !section->data) {
        dwarf::report_error_details(context, DWE_NO_SECTION, fn, 2, ".debug_ranges");
        return DWE_NOT_AVAILABLE;
    }
    const U8 addressSize = unit ? unit->addressSize : context->pointerSize;
    if (addressSize == 0 || addressSize > 8) {
        dwarf::report_error(context, nullptr, DWE_ARGUMENT, fn, 3);
        return DWE_ARGUMENT;
    }
    const DataReader r(section->data, section->size, context->littleEndian);
    // Most lists are short: they are read once, into room on the stack, and
    // only a longer one a second time, into its own room.
    constexpr U64 ShortList = 32;
    DwarfRangeEntry shortList[ShortList];
    U64 at = offset;
    U64 count = 0;
    parseRangeList(addressSize, r, &at, shortList, ShortList, &count);
    void* record = dwarf::calloc_mem(context->arena, sizeof(DwarfRangeList));
    // The count is zero when the offset is at or past the section's end, or the first pair is cut
    // off.
    void* array = count ? dwarf::calloc_mem(context->arena, static_cast<U32>(count * sizeof(DwarfRangeEntry))) : nullptr;
    if (!record || (count && !array))
        return DWE_MEMORY;
    auto* list = new (record) DwarfRangeList;
    list->offset = offset;
    list->entries = count ? new (array) DwarfRangeEntry[count] : nullptr;
    // A list of exactly 32 entries still fits and is copied; from 33 on the stack copy is
    // incomplete, so the list is read again from its start.
    if (count <= ShortList) {
        std::copy(shortList, shortList + count, list->entries);
        list->count = count;
    } else {
        at = offset;
        parseRangeList(addressSize, r, &at, list->entries, count, &list->count);
    }
    // An offset outside the section still gives an empty list and 0, but is not cached. get_ranges
    // turns that empty list into an error.
    if (offset < section->size) {
        if (DwarfReaderCaches* caches = dwarf::reader_caches(context))
            caches->rangeLists[offset] = list;
    }
    *out = list;
    return 0;
}

int dwarf::get_ranges(DwarfContext* context, DwarfUnit* unit, U64 offset, DwarfRangeEntry** entries, U64* count,
                      U64* byteSize)
{
    static const char* const fn = "_dwarf_get_ranges";
    if (!context || !unit) {
        dwarf::report_error(context, nullptr, DWE_ARGUMENT, fn, 1);
        return 1;
    }
    DwarfRangeList* list = nullptr;
    if (DwarfReaderCaches* caches = dwarf::reader_caches(context)) {
        const auto it = caches->rangeLists.find(offset);
        if (it != caches->rangeLists.end())
            list = it->second;
    }
    if (!list && dwarf::ranges_add(context, unit, offset, &list) != 0)
        return 1;
    // A list with nothing but its end entry has a count of 1 and passes; zero means not even one
    // whole pair was read.
    if (!list || list->count == 0) {
        dwarf::report_error(context, nullptr, DWE_ARGUMENT, fn, 2);
        return 1;
    }
    if (entries)
        *entries = list->entries;
    if (count)
        *count = list->count;
    // Two addresses per entry: 3 entries of 8-byte addresses take 48 bytes.
    if (byteSize)
        *byteSize = U64(unit->addressSize) * list->count * 2;
    return 0;
}

// Reports under the names and numbers ranges_add and get_ranges use, so both routes give the same
// messages. Once the arguments pass, the count is zeroed first and stays 0 on failure.
int dwarf::read_ranges(DwarfContext* context, DwarfUnit* unit, U64 offset, DwarfRangeEntry* entries, U64 capacity,
                       U64* count, bool report)
{
    static const char* const fn = "_dwarf_get_ranges";
    if (!context || !unit || !count) {
        if (report)
            dwarf::report_error(context, nullptr, DWE_ARGUMENT, fn, 1);
        return 1;
    }
    *count = 0;
    const DwarfSection* section = dwarf::named_section(context, DW_SECT_RANGES);
    if (!section || !section->data) {
        if (report)
            dwarf::report_error_details(context, DWE_NO_SECTION, "_dwarf_ranges_add", 2, ".debug_ranges");
        return 1;
    }
    const U8 addressSize = unit->addressSize;
    if (addressSize == 0 || addressSize > 8) {
        if (report)
            dwarf::report_error(context, nullptr, DWE_ARGUMENT, "_dwarf_ranges_add", 3);
        return 1;
    }
    const DataReader r(section->data, section->size, context->littleEndian);
    U64 at = offset;
    U64 n = 0;
    // Null entries make the capacity 0, so the list is only counted.
    parseRangeList(addressSize, r, &at, entries, entries ? capacity : 0, &n);
    if (n == 0) {
        if (report)
            dwarf::report_error(context, nullptr, DWE_ARGUMENT, fn, 2);
        return 1;
    }
    *count = n;
    return 0;
}
