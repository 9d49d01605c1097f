#pragma once
// The DWARF reader's debug context: one per program file with debug
// information, owned by that file. The reader never opens a file itself; the
// ELF data arrives through a section provider of six operations.
#include "foundation/Types.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class DwarfArena;
struct DwarfContext;
struct DwarfErrorRecord;
struct DwarfReaderCaches;
struct DwarfUnit;

// Frees the caches (defined with them).
struct DwarfReaderCachesDeleter {
    void operator()(DwarfReaderCaches* caches) const;
};

struct DwarfSection {
    const char* name = nullptr; // owned by the provider
    const U8* data = nullptr;   // owned by the provider; size bytes readable
    U64 address = 0;            // as the provider reports it, relocation applied
    U64 size = 0;
};

struct DwarfSectionInfo {
    U64 address = 0;
    U64 size = 0;
    const char* name = nullptr;
};

// The provider guarantees that a loaded section has at least the size its
// info reports readable at the returned pointer (or that size is 0).
struct DwarfSectionProvider {
    int (*getSectionInfo)(void* elf, U16 index, DwarfSectionInfo* info, int* error);
    int (*getByteOrder)(void* elf); // non-zero little-endian
    U8 (*getLengthSize)(void* elf);
    U8 (*getPointerSize)(void* elf);
    U32 (*getSectionCount)(void* elf);
    int (*loadSection)(void* elf, U16 index, const U8** data, int* error);
    // Optional: whether loadSection would succeed, without reading the
    // section (0, or 1 with the error it would give). With it, the reader
    // loads a named section other than .debug_info, .debug_types and
    // .debug_str on its first request (dwarf::named_section), from whichever
    // thread asks, and leaves sections other than debug sections alone;
    // without it, every section is loaded at open.
    int (*canLoadSection)(void* elf, U16 index, int* error) = nullptr;
    // Optional: non-zero when a loaded code section holds the address (or
    // when the file names no code section at all). With it, the line reader
    // drops a sequence that starts outside all code: the rows of a function
    // the linker discarded, whose address was resolved to 0 or elsewhere.
    int (*isCodeAddress)(void* elf, U64 address) = nullptr;
    // Optional: non-zero when code of the symbol table starts at the
    // address: a function or a label, and no data object (or when the table
    // tells nothing). With it, the line reader also drops a sequence that
    // starts at address 0 where no code starts: a discarded function's rows
    // over a vector table that lies in a code section.
    int (*isCodeStart)(void* elf, U64 address) = nullptr;
};

struct DwarfObjectAccess {
    void* elf = nullptr;
    const DwarfSectionProvider* methods = nullptr;
};

using DwarfErrorHandler = void (*)(DwarfErrorRecord record, void* argument);

// Read hooks chosen by byte order. Reads never pass size (or end): a read that
// does not fit yields 0 and leaves the position where it was.
using DwarfReadAt = U64 (*)(const U8* bytes, U64 size, U64* offset, int width);
using DwarfReadNext = U64 (*)(const U8** cursor, const U8* end, int width);

// Indices of the named sections, -1 while absent.
enum DwarfSectionName {
    DW_SECT_INFO,
    DW_SECT_TYPES,
    DW_SECT_LOC,
    DW_SECT_STR,
    DW_SECT_ABBREV,
    DW_SECT_FRAME,
    DW_SECT_LINE,
    DW_SECT_MACINFO,
    DW_SECT_MACRO,
    DW_SECT_RANGES,
    DW_SECT_ARANGES,
    DW_SECT_EH_FRAME,
    DW_SECT_NAMED_COUNT
};

struct DwarfContext {
    // Object access.
    DwarfObjectAccess* access = nullptr;

    // Section table.
    DwarfSection* sections = nullptr;
    U32 sectionCount = 0;
    // Per section when the provider lets loads wait for the first request
    // (DwarfInit.cpp): 0 not loaded yet, 1 loaded, 2 cannot be loaded. A
    // section's data and size change only before it is marked loaded, under
    // sectionLoadLock. Null: every section is in place.
    std::unique_ptr<std::atomic<U8>[]> sectionStates;
    mutable std::mutex sectionLoadLock;

    const DwarfSection* infoSection = nullptr;
    U64 nextUnitOffset = 0;
    const DwarfSection* typesSection = nullptr; // may be absent
    U64 nextTypeUnitOffset = 0;

    I32 sectionIndex[DW_SECT_NAMED_COUNT] = {};

    int mode = 1; // reading; there is no writing mode
    U8 pointerSize = 4;
    U8 offsetSize = 4;

    bool allUnitsRead = false;
    bool allTypeUnitsRead = false;

    int macroFormat = 0; // 0 not read yet, 4 .debug_macinfo, 5 .debug_macro

    DwarfErrorHandler errorHandler = nullptr;
    void* errorArgument = nullptr;

    // Unit lists in section order, each with its tail and a cursor.
    DwarfUnit* unitList = nullptr;
    DwarfUnit* unitTail = nullptr;
    DwarfUnit* unitCursor = nullptr;
    DwarfUnit* typeUnitList = nullptr;
    DwarfUnit* typeUnitTail = nullptr;
    DwarfUnit* typeUnitCursor = nullptr;
    // The same lists as arrays (units are read in section order, so sorted by
    // offset): finding the unit of an offset is a binary search.
    std::vector<DwarfUnit*> unitIndex;
    std::vector<DwarfUnit*> typeUnitIndex;

    // String table: .debug_str in place.
    const char* strtab = nullptr;
    U64 strtabSize = 0;
    U64 strtabCapacity = 0;

    bool littleEndian = true;
    DwarfReadAt readAt = nullptr;
    DwarfReadNext readNext = nullptr;

    // Call-frame constants.
    U16 frameRuleTableSize = 0;
    U16 frameRuleInitialValue = 0;
    U16 frameCfaColumn = 0;
    U16 frameSameValue = 0;
    U16 frameUndefinedValue = 0;

    // Call-frame tables, built on first use.
    void* internalRegisterTable = nullptr;
    void* frameTable = nullptr;

    // Abbreviations by (table offset, code), created on the first miss.
    void* abbrevCache = nullptr;

    // Location lists, range lists and macro sets by offset (DwarfReaderCaches.h),
    // created on first use.
    std::unique_ptr<DwarfReaderCaches, DwarfReaderCachesDeleter> readerCaches;

    // Memory of everything derived from this file's debug information.
    DwarfArena* arena = nullptr;

    // Set by the database after opening; the reader never reads it.
    void* owner = nullptr;
};
