#pragma once
// Preprocessor macro information of .debug_macinfo or .debug_macro, read all
// at once into a table of macro sets per context.
#include "debuginfo/DataReader.h"
#include "debuginfo/DwarfContext.h"
#include "debuginfo/DwarfError.h"

#include <vector>

struct DwarfMacroEntry {
    U32 offset = 0; // import entries: the imported offset
    U8 type = 0;    // 0 ends a set
    U64 line = 0;
    I64 file = -1;  // the start-file entry's own number, else the innermost open file
    const char* text = nullptr;
};

struct DwarfMacroSet {
    DwarfMacroEntry* entries = nullptr; // the end entry included
    U64 count = 0;
};

// Start-file nesting is bounded: deeper nesting, or an end-file entry with no
// open file, is malformed data (code 23).
constexpr U32 DwarfMacroFileStackSize = 16384;

enum : U8 {
    DW_MACINFO_define = 1,
    DW_MACINFO_undef = 2,
    DW_MACINFO_start_file = 3,
    DW_MACINFO_end_file = 4,
    DW_MACRO_define_strp = 5,
    DW_MACRO_undef_strp = 6,
    DW_MACRO_import = 7,
    DW_MACRO_define_sup = 8,
    DW_MACRO_undef_sup = 9,
    DW_MACRO_import_sup = 10,
    DW_MACRO_define_strx = 11,
    DW_MACRO_undef_strx = 12,
};

// Flag bits of a .debug_macro unit header.
enum : U8 {
    DW_MACRO_offset_size_flag = 0x01,        // offsets are 8 bytes, not 4
    DW_MACRO_debug_line_offset_flag = 0x02,  // a line-table offset follows
    DW_MACRO_opcode_operands_table_flag = 0x04, // an operand table follows (not read)
};

namespace dwarf {
int macinfo_init(DwarfContext* context);
// Reads one set from offset into entries (emptied first).
int macinfo_parse(DwarfContext* context, const DataReader& section, U64* offset,
                  std::vector<DwarfMacroEntry>* entries);
void macinfo_release(DwarfContext* context);

// The macro-set table of a context, in section order, and its length.
DwarfMacroSet* const* macro_sets(DwarfContext* context, U64* count);
} // namespace dwarf
