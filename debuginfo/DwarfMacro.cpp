/*
 * Reads a context's macro section into a table of sets. macinfo_init picks the section and calls
 * macinfo_parse in a loop, each call starting where the last one stopped, then copies the entries
 * into the arena and adds the set to the context's caches. The context's macroFormat is shared
 * state: it tells macinfo_parse whether a set starts with a header, and a nonzero value makes a
 * later macinfo_init return at once. macinfo_release resets it.
 */
#include "debuginfo/DwarfMacro.h"

#include "debuginfo/DwarfArena.h"
#include "debuginfo/DwarfInit.h"
#include "debuginfo/DwarfReaderCaches.h"
#include "debuginfo/DwarfStrings.h"

#include <algorithm>
#include <new>

namespace {
// The string reader takes a signed 32-bit offset, so a larger one gives null here instead of
// wrapping negative. The macro entry is still kept, without text.
const char* stringAt(DwarfContext* context, U64 offset)
{
    if (offset > 0x7FFFFFFF)
        return nullptr;
    const char* text = nullptr;
    U64 length = 0;
    return dwarf_get_str(context, static_cast<I32>(offset), &text, &length) == 0 ? text : nullptr;
}
} // namespace

// Moves the offset only when it returns 0. A section that ends early also gives 0, with the
// entries read so far and the offset at the section's end.
int dwarf::macinfo_parse(DwarfContext* context, const DataReader& r, U64* offset,
                         std::vector<DwarfMacroEntry>* entries)
{
    static const char* const fn = "_dwarf_macinfo_parse";
    if (!context || !offset || !entries) {
        dwarf::report_error(context, nullptr, DWE_ARGUMENT, fn, 1);
        return DWE_ARGUMENT;
    }
    entries->clear();
    DataCursor c(*offset);
    unsigned offsetSize = 4;
    if (context->macroFormat == 5) {
        r.u16(c); // version
        const U8 flags = r.u8(c);
        // Tested before the next flag because the line-table offset skipped there has this width
        // too.
        if (flags & DW_MACRO_offset_size_flag)
            offsetSize = 8;
        if (flags & DW_MACRO_debug_line_offset_flag)
            r.skip(c, offsetSize);
        if (flags & DW_MACRO_opcode_operands_table_flag)
            return -1;
        if (!c) {
            *offset = r.size();
            return 0;
        }
    }
    // The bottom -1 stands for no open file, so back() is valid throughout and a size of 1 means
    // nothing is left to close. It also takes one of the 16384 places, leaving 16383 for open
    // files.
    std::vector<I64> files;
    files.reserve(16);
    files.push_back(-1);
    while (c.offset() < r.size()) {
        DwarfMacroEntry e;
        e.offset = static_cast<U32>(c.offset());
        e.type = r.u8(c);
        // Taken before the stack changes, so an end-file entry names the file it closes. After
        // starts of files 1 and 2, the end entry has file 2 and a define after it has file 1.
        e.file = files.back();
        switch (e.type) {
        case 0:
            break;
        case DW_MACINFO_define:
        case DW_MACINFO_undef:
            e.line = r.uleb128(c);
            e.text = r.cstring(c);
            break;
        case DW_MACINFO_start_file:
            e.line = r.uleb128(c);
            e.file = static_cast<I64>(r.uleb128(c));
            if (files.size() >= DwarfMacroFileStackSize) {
                dwarf::report_error(context, nullptr, DWE_MACRO_TYPE, fn, 2);
                return DWE_MACRO_TYPE;
            }
            files.push_back(e.file);
            break;
        case DW_MACINFO_end_file:
            if (files.size() <= 1) {
                dwarf::report_error(context, nullptr, DWE_MACRO_TYPE, fn, 3);
                return DWE_MACRO_TYPE;
            }
            files.pop_back();
            break;
        case DW_MACRO_define_strp:
        case DW_MACRO_undef_strp:
        case DW_MACRO_define_sup:
        case DW_MACRO_undef_sup:
            e.line = r.uleb128(c);
            e.text = stringAt(context, r.unsignedValue(c, offsetSize));
            break;
        case DW_MACRO_import:
        case DW_MACRO_import_sup:
            e.offset = static_cast<U32>(r.unsignedValue(c, offsetSize));
            break;
        case DW_MACRO_define_strx:
        case DW_MACRO_undef_strx:
            e.line = r.uleb128(c);
            e.text = stringAt(context, r.uleb128(c));
            break;
        default:
            dwarf::report_error(context, nullptr, DWE_MACRO_TYPE, fn, 4);
            return DWE_MACRO_TYPE;
        }
        // One test covers the reads of the whole entry, whichever case made them.
        if (!c) {
            // An entry cut off by the section's end is not kept.
            *offset = r.size();
            return 0;
        }
        try {
            entries->push_back(e);
        } catch (const std::bad_alloc&) {
            dwarf::report_error(context, nullptr, DWE_MEMORY, fn, 5);
            return DWE_MEMORY;
        }
        if (e.type == 0)
            break;
    }
    *offset = c.offset();
    return 0;
}

int dwarf::macinfo_init(DwarfContext* context)
{
    static const char* const fn = "_dwarf_macinfo_init";
    DwarfReaderCaches* caches = dwarf::reader_caches(context);
    if (!caches) {
        dwarf::report_error(context, nullptr, DWE_ARGUMENT, fn, 1);
        return DWE_ARGUMENT;
    }
    if (context->macroFormat != 0)
        return 0;
    const DwarfSection* section = dwarf::named_section(context, DW_SECT_MACINFO);
    int format = 4;
    if (!section || !section->data) {
        section = dwarf::named_section(context, DW_SECT_MACRO);
        format = 5;
    }
    if (!section || !section->data) {
        dwarf::report_error(context, nullptr, DWE_NO_MACRO_INFO, fn, 2);
        return 0;
    }
    // Has to be set before the loop, since macinfo_parse reads it to decide on the header.
    context->macroFormat = format;
    caches->macroSets.clear();
    // A set takes at least one byte, so the section's size bounds their number.
    caches->macroSetCapacity = section->size;
    const DataReader r(section->data, section->size, context->littleEndian);
    std::vector<DwarfMacroEntry> entries;
    entries.reserve(32);
    U64 offset = 0;
    while (offset < r.size()) {
        const U64 before = offset;
        const int code = dwarf::macinfo_parse(context, r, &offset, &entries);
        if (code != 0)
            return code;
        // Without an entry or any progress the loop would not end; a header cut off by the
        // section's end arrives here with no entries.
        if (entries.empty() || offset <= before)
            return 0;
        if (caches->macroSets.size() >= caches->macroSetCapacity)
            continue;
        void* record = dwarf::calloc_mem(context->arena, sizeof(DwarfMacroSet));
        void* array = dwarf::calloc_mem(context->arena, static_cast<U32>(entries.size() * sizeof(DwarfMacroEntry)));
        if (!record || !array) {
            // Clears the format as well, so a later macinfo_init reads the section again from the
            // start.
            dwarf::macinfo_release(context);
            return DWE_MEMORY;
        }
        auto* set = new (record) DwarfMacroSet;
        set->entries = new (array) DwarfMacroEntry[entries.size()];
        std::copy(entries.begin(), entries.end(), set->entries);
        set->count = entries.size();
        caches->macroSets.push_back(set);
    }
    return 0;
}

// Drops only the table's pointers; the sets and their entries stay in the arena.
void dwarf::macinfo_release(DwarfContext* context)
{
    if (!context)
        return;
    if (DwarfReaderCaches* caches = dwarf::reader_caches(context)) {
        caches->macroSets.clear();
        caches->macroSetCapacity = 0;
    }
    context->macroFormat = 0;
}

// The pointer is into the vector's own storage, so do not keep it across macinfo_init or
// macinfo_release.
DwarfMacroSet* const* dwarf::macro_sets(DwarfContext* context, U64* count)
{
    DwarfReaderCaches* caches = dwarf::reader_caches(context);
    if (count)
        *count = caches ? caches->macroSets.size() : 0;
    return caches && !caches->macroSets.empty() ? caches->macroSets.data() : nullptr;
}
