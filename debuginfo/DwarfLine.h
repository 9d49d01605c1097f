#pragma once
// Line-number programs of .debug_line: the header of a compilation unit's
// program (versions 2 to 5), its source files joined into full paths, and
// the rows the program produces. Built for a unit on the first request and
// kept with the unit (DwarfUnit::lineInfo) in the context's arena.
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

// A row as the program set it, in 48 bytes: a load keeps hundreds of
// thousands of them. Wider file numbers and columns are cut to 32 bits (a
// file number cut so is marked and names no file).
struct DwarfLineRow {
    U64 address = 0;
    DwarfLineHeader* header = nullptr;
    DwarfLineRow* next = nullptr;
    I64 line = 0;
    U32 owner = 0; // free for the caller; zero as produced
    U32 file = 0;  // as the program set it; not checked against the file list
    U32 column = 0;
    U8 basicBlock = 0;
    U8 isStatement = 0;
    U8 fileCut = 0; // the program's file number did not fit in 32 bits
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

    DwarfLineRow* rows = nullptr;
    U64 rowCount = 0;
    DwarfLineRow** rowArray = nullptr; // built by dwarf_srclines
};

// Rows of the entry's unit in program order: 0; -1 when there are none
// (after code 29 when the unit has no line program at all); 1 on failure.
int dwarf_srclines(DebugInfoEntry* entry, DwarfLineRow*** rows, I64* count);
namespace dwarf {
// The same rows as one array (what dwarf_srclines points to), without the
// array of pointers: same codes and reports.
int srclines_rows(DebugInfoEntry* entry, DwarfLineRow** rows, I64* count);
} // namespace dwarf
// Paths of the unit's files, the full path where there is one, indexed by
// file number - 1 (a DWARF 5 table's file 0 has no slot): 0; -1 when there
// are none; 1 on failure.
int dwarf_srcfiles(DebugInfoEntry* entry, const char*** names, I64* count);
// The full path (else the name) of the row's file: 0, or 1 (code 13 for a
// file number outside the list, 25 for a null argument or a row without
// header; neither reaches a handler).
int dwarf_linesrc(const DwarfLineRow* row, const char** name);

namespace dwarf {
// Reads and runs the program at .debug_line offset and attaches it to the
// entry's unit: 0 (also without .debug_line), 12, 14, 1, 25.
int lineno_init(DebugInfoEntry* entry, U64 offset);
// The same for a unit and compilation directory given directly.
int lineno_read(DwarfContext* context, DwarfUnit* unit, U64 offset, const char* compDir,
                DwarfLineHeader** header);
int lineno_full_path(DwarfArena* arena, const DwarfLineHeader* header, const char* compDir,
                     U64 compDirLength, U64 directoryIndex, const char* name, U64 nameLength,
                     char** path);
// 1 when a path is relative, 0 otherwise (an empty text is not relative).
int path_is_relative(const char* text, U64 length);
} // namespace dwarf
