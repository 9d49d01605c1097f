#pragma once
// Line-number programs of .debug_line: the header of a compilation unit's
// program (versions 2 to 5), its source files joined into full paths, and
// the rows the program produces. Built for a unit on the first request (the
// rows only when they are asked for) and kept with the unit
// (DwarfUnit::lineInfo) in the context's arena.
//
// Every byte is read through DataReader, bounded by the program's own unit
// length: malformed headers and programs give a code, never a read past it.
#include "debuginfo/DwarfContext.h"
#include "debuginfo/DwarfError.h"

struct DebugInfoEntry;
struct DwarfLineHeader;
struct DwarfUnit;

struct DwarfLineFile {
    const char* name = nullptr;     // in the section (or .debug_str / .debug_line_str)
    char* fullPath = nullptr;       // arena text, or null when the name is used as stored
    U64 directoryIndex = 0;
    U64 modificationTime = 0;
    U64 length = 0;
    DwarfLineFile* next = nullptr;
};

// A row as the program set it, in 16 bytes: a load keeps hundreds of
// thousands of them, each unit's as one array under its header (which the
// row does not point to). The line is kept in its low 32 bits, as every
// reader takes it. The file number and column share one word with the flags;
// a row whose file number or column does not fit there is marked wide and
// keeps them in its header's wide list: read them with dwarf::line_place.
struct DwarfLineRow {
    enum : U32 {
        BasicBlock = 1,
        IsStatement = 2,
        Wide = 4,
        FileShift = 3,
        FileLimit = 1u << 13, // file numbers below it are kept in the row
        ColumnShift = 16,
        ColumnLimit = 1u << 16,
    };
    U64 address = 0;
    U32 line = 0;
    U32 bits = 0; // flags, file number and column as laid out above

    bool basicBlock() const { return (bits & BasicBlock) != 0; }
    bool isStatement() const { return (bits & IsStatement) != 0; }
};
static_assert(sizeof(DwarfLineRow) == 16, "rows are kept by the hundred thousand");

// The file number and column of a wide row. Columns are cut to 32 bits, as
// are file numbers (a file number cut so is marked and names no file).
struct DwarfLineWideRow {
    U64 row = 0; // index in the header's rows
    U32 file = 0;
    U32 column = 0;
    U8 fileCut = 0;
};

// Where a row points in its unit's source, whether kept in the row or wide.
struct DwarfLinePlace {
    U32 file = 0; // as the program set it; not checked against the file list
    U32 column = 0;
    bool fileCut = false; // the program's file number did not fit in 32 bits
};

struct DwarfLineHeader {
    U64 unitLength = 0;
    U16 version = 0;
    U64 headerLength = 0;
    U8 minimumInstructionLength = 0;
    U8 defaultIsStatement = 0;
    I8 lineBase = 0;
    U8 lineRange = 0;
    U8 opcodeBase = 0;
    U8 maximumOperations = 1;
    U8* standardOpcodeLengths = nullptr; // opcodeBase bytes; index 0 holds nothing

    const char** includeDirectories = nullptr;
    U64 includeDirectoryCount = 0;
    U16* includeDirectoryLengths = nullptr;

    DwarfLineFile* files = nullptr;
    U64 fileCount = 0;
    // File number of the first file of the list: 1 up to version 4; 0 in
    // version 5, whose list starts with the primary source file.
    U8 firstFileNumber = 1;
    const char** fileNames = nullptr; // built by dwarf_srcfiles
    U64 fileNameCount = 0;

    // Where the program is, to run it when its rows are first asked for.
    U64 programOffset = 0;
    const char* compDir = nullptr;
    bool rowsRead = false;
    DwarfLineRow* rows = nullptr; // in program order
    U64 rowCount = 0;
    DwarfLineWideRow* wideRows = nullptr; // ascending row indexes
    U64 wideRowCount = 0;
    // The code each kept sequence covers, as pairs of its first row's
    // address and its end (the end_sequence address), in program order: the
    // rows alone do not tell where a sequence's last row ends.
    U64* sequenceBounds = nullptr;
    U64 sequenceCount = 0;
};

namespace dwarf {
// Rows of the entry's unit in program order, as one array, and the header
// they belong to (null allowed): 0; -1 when there are none (after code 29
// when the unit has no line program at all); 1 on failure.
int srclines_rows(DebugInfoEntry* entry, DwarfLineRow** rows, I64* count, DwarfLineHeader** header = nullptr);
} // namespace dwarf
// Paths of the unit's files, the full path where there is one, indexed by
// file number - 1 (a DWARF 5 table's file 0 has no slot): 0; -1 when there
// are none; 1 on failure.
int dwarf_srcfiles(DebugInfoEntry* entry, const char*** names, I64* count);
namespace dwarf {
// line_place for a row marked wide: from the header's wide list.
DwarfLinePlace line_place_wide(const DwarfLineHeader& header, const DwarfLineRow& row);
// The file number and column of a row of the header (inline: the load reads
// every row's this way).
inline DwarfLinePlace line_place(const DwarfLineHeader& header, const DwarfLineRow& row)
{
    if (row.bits & DwarfLineRow::Wide)
        return line_place_wide(header, row);
    DwarfLinePlace place;
    place.file = (row.bits >> DwarfLineRow::FileShift) & (DwarfLineRow::FileLimit - 1);
    place.column = row.bits >> DwarfLineRow::ColumnShift;
    return place;
}
} // namespace dwarf
// The full path (else the name) of the file of a row of the header: 0, or 1
// (code 13 for a file number outside the list, 25 for a null argument;
// neither reaches a handler).
int dwarf_linesrc(const DwarfLineHeader* header, const DwarfLineRow* row, const char** name);

namespace dwarf {
// Reads the program at .debug_line offset (its header and files; its rows
// too unless withRows is false) and attaches it to the entry's unit: 0
// (also without .debug_line), 12, 14, 1, 25.
int lineno_init(DebugInfoEntry* entry, U64 offset, bool withRows = true);
// The same for a unit and compilation directory given directly.
int lineno_read(DwarfContext* context, DwarfUnit* unit, U64 offset, const char* compDir,
                DwarfLineHeader** header, bool withRows = true);
// Runs the program of a header read without its rows and adds them (and any
// files the program defines) to it: 0, or the code of lineno_read (the
// header stays without rows, so a later request tries again).
int lineno_read_rows(DwarfContext* context, DwarfUnit* unit, DwarfLineHeader* header);
int lineno_full_path(DwarfArena* arena, const DwarfLineHeader* header, const char* compDir,
                     U64 compDirLength, U64 directoryIndex, const char* name, U64 nameLength,
                     char** path);
// 1 when a path is relative, 0 otherwise (an empty text is not relative).
int path_is_relative(const char* text, U64 length);
} // namespace dwarf
