#pragma once
// The string table of the DWARF reader: .debug_str used in place.
#include "debuginfo/DwarfContext.h"

namespace dwarf {
// 0, also without .debug_str (code 26 is raised and the table stays empty);
// 1 when out of memory.
int strtab_init(DwarfContext* context);
} // namespace dwarf

// 0 with the text at offset and its length; 1 for a null argument or a
// negative offset or one beyond the table (code 25); -1 at the end of the
// table (code 32), for a text that runs off its end (code 32), or without
// .debug_str (code 26).
int dwarf_get_str(DwarfContext* context, I32 offset, const char** text, U64* length);
