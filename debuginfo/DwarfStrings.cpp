/*
 * Points the context at the bytes of .debug_str and serves texts out of them by offset, without
 * copying. Lookups in dwarf_get_str are checked against the pointer and size that strtab_init
 * stores, and the texts they return point into the section's own data.
 */
#include "debuginfo/DwarfStrings.h"

#include "debuginfo/DwarfError.h"

#include <cstring>

int dwarf::strtab_init(DwarfContext* context)
{
    if (!context)
        return DWE_ARGUMENT;
    const I32 index = context->sectionIndex[DW_SECT_STR];
    if (index < 0 || !context->sections) {
        dwarf::report_error_details(context, DWE_NO_SECTION, "_dwarf_strtab_init", 1, ".debug_str");
        context->strtab = nullptr;
        context->strtabSize = 0;
        context->strtabCapacity = 0;
        return 0;
    }
    const DwarfSection& section = context->sections[index];
    context->strtab = reinterpret_cast<const char*>(section.data);
    // A section without data gets size 0, so its null pointer never comes with a length, and
    // lookups report it like a missing section.
    context->strtabSize = section.data ? section.size : 0;
    context->strtabCapacity = context->strtabSize;
    return 0;
}

int dwarf_get_str(DwarfContext* context, I32 offset, const char** text, U64* length)
{
    if (!context || !text || !length || offset < 0) {
        dwarf::report_error(context, nullptr, DWE_ARGUMENT, "dwarf_get_str", 1);
        return 1;
    }
    if (!context->strtab) {
        dwarf::report_error_details(context, DWE_NO_SECTION, "dwarf_get_str", 2, ".debug_str");
        return -1;
    }
    const U64 at = static_cast<U64>(offset);
    if (at > context->strtabSize) {
        dwarf::report_error_details(context, DWE_ARGUMENT, "dwarf_get_str", 3, "offset");
        return 1;
    }
    // In a table of 10 bytes, offset 11 was refused above with 1, offset 10 ends here with -1, and
    // offset 9 is still searched.
    if (at == context->strtabSize) {
        dwarf::report_error(context, nullptr, DWE_NOT_AVAILABLE, "dwarf_get_str", 4);
        return -1;
    }
    const char* start = context->strtab + at;
    // The search covers only the bytes left in the table. An offset inside a text is accepted and
    // yields the rest of that text.
    const void* end = std::memchr(start, 0, context->strtabSize - at);
    if (!end) {
        // The last text of a damaged section has no terminator: it is not
        // handed out, so no caller reads past the section.
        dwarf::report_error(context, nullptr, DWE_NOT_AVAILABLE, "dwarf_get_str", 5);
        return -1;
    }
    *text = start;
    *length = static_cast<U64>(static_cast<const char*>(end) - start);
    return 0;
}
