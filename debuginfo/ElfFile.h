#pragma once
// One open program file: the ELF reader's normalised tables and the
// debug-information database's part. Every table lives in the file's own
// arena and goes with it when the file is freed.
#include "debuginfo/DwarfArena.h"
#include "debuginfo/ElfCallGraph.h"
#include "debuginfo/ElfCoreInfo.h"
#include "debuginfo/ElfFileImage.h"
#include "debuginfo/ElfSymLoc.h"
#include "debuginfo/EntryNumberMap.h"
#include "foundation/ChunkedArray.h"
#include "foundation/Types.h"

#include <QElapsedTimer>

#include <atomic>
#include <memory>
#include <vector>

struct DwarfContext;
struct DwarfLineHeader;
struct DwarfLineRow;
struct DwarfUnit;
struct UnitWalkStep;
struct EntryInfo;
struct U64Table;

// The 64-bit header of the ELF standard in host byte order; 32-bit fields of
// a 32-bit file are widened without sign.
struct ElfHeader {
    U8 ident[16];
    U16 type;
    U16 machine;
    U32 version;
    U64 entry;
    U64 phoff;
    U64 shoff;
    U32 flags;
    U16 ehsize;
    U16 phentsize;
    U16 phnum;
    U16 shentsize;
    U16 shnum;
    U16 shstrndx;
};

struct ElfSectionHeader {
    U32 name;
    U32 type;
    U64 flags;
    U64 addr;
    U64 offset;
    U64 size;
    U32 link;
    U32 info;
    U64 addralign;
    U64 entsize;
};

struct ElfProgramHeader {
    U32 type;
    U32 flags;
    U64 offset;
    U64 vaddr;
    U64 paddr;
    U64 filesz;
    U64 memsz;
    U64 align;
};

struct ElfSymbol {
    U32 name;
    U8 info; // type in the low 4 bits, binding in the high 4 bits
    U8 other;
    U16 shndx;
    U64 value;
    U64 size;
};

// The symbols of one symbol-table section inside the symbol array, with the
// string table its link field names (-1: none, .strtab is used).
struct ElfSymbolTableRange {
    U32 first;
    U32 count;
    I32 stringTable;
};

// A declaration that a range of the program runs at addresses shifted by an
// offset (ElfRelocation.h).
constexpr int ELF_RelocTextMax = 64;
struct ELF_RELOC_RECORD {
    U64 start = 0;
    U64 end = 0;
    I64 offset = 0;
    char rangeText[ELF_RelocTextMax + 1] = {};
};

struct ElfRelocEntry {
    U32 type;
    U32 symbol;
    U64 offset;
    I64 addend;
};

// Identification and record constants the reader relies on.
enum : U8 { ELFCLASSNONE = 0, ELFCLASS32 = 1, ELFCLASS64 = 2 };
enum : U8 { ELFDATANONE = 0, ELFDATA2LSB = 1, ELFDATA2MSB = 2 };
enum : U32 { SHT_SYMTAB = 2, SHT_STRTAB = 3, SHT_RELA = 4, SHT_NOBITS = 8, SHT_REL = 9, SHT_DYNSYM = 11 };
enum : U32 { PT_LOAD = 1 };
enum : U64 { SHF_ALLOC = 2, SHF_EXECINSTR = 4 };
enum : U8 { STT_NOTYPE = 0, STT_OBJECT = 1, STT_FUNC = 2, STT_FILE = 4, STT_PROC_FUNC = 13 };
enum : U16 { SHN_LORESERVE = 0xFF00, SHN_ABS = 0xFFF1 };

// One program header of the program file.
struct ElfSegmentRow {
    U64 virtualAddress = 0;
    U64 physicalAddress = 0;
    U64 fileSize = 0;
    U32 type = 0;
    const U8* data = nullptr;
};

// The ELF symbols' extent: lowest address and highest end (address + size),
// translated forward; codeEnd is the highest end of the function symbols.
struct ElfSymbolSpan {
    U32 count = 0;
    U64 lowest = 0;
    U64 highestEnd = 0;
    U64 codeEnd = 0;
};

// The tables of a file opened as the program (with debug information);
// their rows point into the file's image.
struct ElfProgramTables {
    std::vector<ElfSegmentRow> segments;
    ElfSymbolSpan span;
    bool bigEndian = false;
};

// The symbol array and its indexes in one stretch of huge pages when they
// are large: they are written in one go at open, where a first touch per
// 4 KiB page would cost more than the building. Freed with the file.
struct ElfSymbolArea {
    ElfSymbolArea() = default;
    ElfSymbolArea(const ElfSymbolArea&) = delete;
    ElfSymbolArea& operator=(const ElfSymbolArea&) = delete;
    ~ElfSymbolArea() { dwarf::huge_free(memory, size); }
    U8* memory = nullptr;
    size_t size = 0;
    size_t used = 0;
};

struct ElfFile {
    // The ELF reader's part.
    U8 ready = 0;
    // While the file is being read in or freed, queries keep off every file.
    bool opening = false;
    bool closing = false;
    // The file last opened with debug information: the program file.
    bool isProgram = false;
    ElfProgramTables program;
    // What the file is read with (ElfCoreInfo.h); the core module updates it
    // through the read-only handle it holds.
    mutable ElfFileSettings settings;
    // The program file's symbol relocation records, in insertion order.
    std::vector<ELF_RELOC_RECORD> relocations;
    U32 symbolCount = 0;
    U32 funcIndexCount = 0;
    U32 fileSymIndexCount = 0;
    I32 strtabIndex = 0;
    I32 symtabIndex = 0;
    U64 fileSize = 0;
    U64 openTime = 0; // monotonic milliseconds at the start of parsing
    // The file's bytes, each section and segment read on its first request
    // (ElfFileImage.h); per section and per program header whether its bytes
    // are read in (ElfReader.cpp), so that a repeated request costs one load.
    ElfFileImage image;
    std::unique_ptr<std::atomic<U8>[]> sectionBytes;
    std::unique_ptr<std::atomic<U8>[]> segmentBytes;
    ElfHeader* header = nullptr;
    ElfSectionHeader* sections = nullptr;
    ElfProgramHeader* segments = nullptr;
    ElfSymbolArea symbolArea;
    ElfSymbol* symbols = nullptr;
    ElfSymbol** sortedIndex = nullptr;
    ElfSymbol** funcIndex = nullptr;
    ElfSymbol** fileSymIndex = nullptr;
    // The function symbols the file gave no size, which the reader sized
    // (table indexes, ascending addresses): the line table may end them
    // sooner once it is read (ELF_BoundUnsizedFunctions).
    std::vector<U32> unsizedFunctions;
    ElfSymbolTableRange* symbolTables = nullptr;
    U32 symbolTableCount = 0;
    // Per section a name can be looked up in (the string tables and the
    // section-name table; 0 for the others): the length of its bytes up to
    // and including the last zero byte, so a text at a smaller offset is
    // known to end inside the section.
    U64* textLimits = nullptr;
    // Per program header: the distance from its start to the first allocated
    // section inside it.
    U64* segmentDataOffsets = nullptr;

    // The database's part.
    QElapsedTimer startTimer;
    DwarfContext* dwarf = nullptr;
    U16 highestUnitVersion = 0;
    const void* mainEntry = nullptr;
    int sourceLanguage = 1; // 1 C, 2 C++
    U32 returnAddressRegister = 0;
    U32 fdeCount = 0;
    U32 cieCount = 0;
    U32 cfaOffsetScale = 1;
    I64 cachedRulePc = -1;
    ELF_SYM_LOC cachedCfaRule; // the CFA rule at cachedRulePc
    // The call-frame tables are being read beside the walk: frame queries
    // answer as before they are read, and touch nothing the reading writes.
    bool frameTablesPending = false;
    U64 debugInfoSize = 0;
    U64 debugTypesSize = 0;
    U64 entryTotal = 0;
    U32 registeredEntries = 0;
    U32 memberCount = 0;
    U32 localCount = 0;
    U64 unitCount = 0;
    U64 typeUnitCount = 0;

    // Entry store: indexed by entry key (EntryStore.h). The number of the
    // EntryInfo of an entry index (EntryNumberMap.h), which holds the
    // registered entry; the records are in blocks of the arena.
    EntryNumberMap entryNumbers;
    std::vector<EntryInfo*> entryInfoBlocks;
    U32 entryInfoUsed = 0;
    // A number of its own for each table made or freed (EntryStore.cpp).
    U64 entryTable = 0;
    U64Table* nameIndex = nullptr;
    // Symbol lists of the unit walk (UnitWalk.h): entry keys, except the two
    // root lists, which hold ascending section offsets.
    ChunkedArray globals = {};
    ChunkedArray functions = {};
    ChunkedArray inlineFunctions = {};
    ChunkedArray types = {};
    ChunkedArray namespaces = {};
    ChunkedArray namespaceExtensions = {};
    ChunkedArray compileUnits = {};
    ChunkedArray compileUnitRoots = {};
    ChunkedArray typeUnitRoots = {};
    // Compilation units the open walked without placing every entry: no
    // record of an entry's parent and tag, no locals lists. The first ask
    // for one of those in a unit places the whole unit (ELF_PlaceUnitOf).
    // The units in section order and whether each is placed; per byte of
    // .debug_info, the locals the walk counted as registered without
    // making their records (placing the unit registers them).
    std::vector<DwarfUnit*> lazyUnits;
    std::vector<U8> lazyUnitPlaced;
    std::vector<U64> lazyLocalBits;
    // While the open walks the units, asks place nothing: the walk has not
    // passed the rest of the unit yet.
    bool walkingUnits = false;
    // While the open walks a compilation unit its workers read ahead: the
    // unit's entries in section order, still in the read-ahead's buffer, so
    // that a look-up of one of them copies it rather than reads it again.
    DwarfUnit* walkStepUnit = nullptr;
    UnitWalkStep* walkSteps = nullptr;
    size_t walkStepCount = 0;
    // Records the walk's asks made for .debug_info entries of units it has
    // not reached yet (table indices): such an entry is no longer one the
    // walk may pass without looking at its record (ELF_NoteWalkRecord).
    // The first of the functions lists' entries marked as the main program
    // and the first named main, as the walk listed them (-1: none).
    I64 walkMainSubprogram = -1;
    I64 walkMainNamed = -1;
    // A heap, least index first.
    std::vector<I64> recordsAheadOfWalk;
    // The offset of the entry the walk is at in walkStepUnit.
    U64 walkCursor = 0;
    bool watchingWalkRecords = false;
    // False once a record could not be noted: the walk asks for every step.
    bool walkPlansTrusted = false;

    // Walk statistics.
    U64 entriesKept = 0;
    U64 entriesDropped = 0;
    U32 deepestNesting = 0;
    U32 deepestKeptNesting = 0;

    // The call graph built over the file (ElfCallGraph.h); empty until built.
    ElfCallGraphState callGraph;

    // Source lines and macros (ElfSourceLines.h): the macros' define records
    // collected at load; the line rows of every unit, each unit's as one span
    // (line n is in the last span whose first is at most n) with the unit's
    // line header and section offset, collected on the first request for
    // rows by number (the symbol database reads them unit by unit instead).
    struct SrcLineSpan {
        const DwarfLineRow* rows;
        const DwarfLineHeader* header;
        U64 first;
        U64 count;
        U32 unitOffset;
    };
    std::vector<SrcLineSpan> srcLineSpans;
    U64 srcLineCount = 0;
    bool srcLinesCollected = false;
    ChunkedArray macros = {};

    DwarfArena arena;
};
