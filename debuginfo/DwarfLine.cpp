#include "debuginfo/DwarfLine.h"

#include "debuginfo/DataReader.h"
#include "debuginfo/DwarfArena.h"
#include "debuginfo/DwarfAttr.h"
#include "debuginfo/DwarfConstants.h"
#include "debuginfo/DwarfDie.h"
#include "debuginfo/DwarfInit.h"
#include "debuginfo/DwarfStrings.h"
#include "debuginfo/DwarfUnit.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {
// Forms and content codes of the version 5 directory and file tables.
enum : U32 {
    FORM_data16 = 0x1e,
    FORM_line_strp = 0x1f,
    LNCT_path = 1,
    LNCT_directory_index = 2,
    LNCT_timestamp = 3,
    LNCT_size = 4,
};

enum : U8 {
    LNS_copy = 1,
    LNS_advance_pc = 2,
    LNS_advance_line = 3,
    LNS_set_file = 4,
    LNS_set_column = 5,
    LNS_negate_stmt = 6,
    LNS_set_basic_block = 7,
    LNS_const_add_pc = 8,
    LNS_fixed_advance_pc = 9,
    LNS_set_isa = 12,
    LNE_end_sequence = 1,
    LNE_set_address = 2,
    LNE_define_file = 3,
};

const char* const kInit = "_dwarf_lineno_init";

// The rows of the program being read on this thread. Kept from one program
// to the next, so the memory rows are decoded into is touched once per
// thread, not once per unit; only the arena copy is new memory.
thread_local std::vector<DwarfLineRow> t_rowScratch;
thread_local std::vector<DwarfLineWideRow> t_wideScratch;
// Above this the scratch is given back after the program: one huge unit
// must not keep its rows' memory on the thread.
constexpr size_t kRowScratchKeep = 1u << 16;

struct BuildFile {
    DwarfLineFile file;
    std::string fullPath;
    bool hasFullPath = false;
};

// One program being read: everything is collected here and copied into the
// arena only when the whole program was read, so a unit that fails (and is
// tried again on the next request) costs the arena nothing.
struct LineBuild {
    LineBuild() : rows(t_rowScratch), wideRows(t_wideScratch)
    {
        rows.clear();
        wideRows.clear();
    }
    ~LineBuild()
    {
        if (rows.capacity() > kRowScratchKeep)
            std::vector<DwarfLineRow>().swap(rows);
        if (wideRows.capacity() > kRowScratchKeep)
            std::vector<DwarfLineWideRow>().swap(wideRows);
    }
    LineBuild(const LineBuild&) = delete;
    LineBuild& operator=(const LineBuild&) = delete;

    DwarfContext* context = nullptr;
    DataReader unit; // .debug_line up to the end of this program's unit
    unsigned offsetSize = 4;
    unsigned addressSize = 4;
    const char* compDir = nullptr;
    U64 compDirLength = 0;
    DwarfLineHeader header;
    std::vector<const char*> directories;
    std::vector<BuildFile> files;
    std::vector<DwarfLineRow>& rows;
    std::vector<DwarfLineWideRow>& wideRows;
    std::vector<U64> sequenceBounds; // start and end of each kept sequence
};

const DwarfSection* sectionByName(const DwarfContext* context, const char* name)
{
    for (U32 i = 0; context->sections && i < context->sectionCount; ++i) {
        const DwarfSection& s = context->sections[i];
        if (s.name && s.data && std::strcmp(s.name, name) == 0)
            return &s;
    }
    return nullptr;
}

bool isDriveLetter(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool joinFullPath(const DwarfLineHeader& header, const char* compDir, U64 compDirLength, U64 directoryIndex,
                  const char* name, U64 nameLength, std::string* out, bool* has)
{
    *has = false;
    if (!name || !dwarf::path_is_relative(name, nameLength))
        return true;
    const char* dir = nullptr;
    U64 dirLength = 0;
    bool useCompDir = compDir && compDirLength > 0;
    if (directoryIndex >= 1) {
        if (directoryIndex - 1 < header.includeDirectoryCount) {
            dir = header.includeDirectories[directoryIndex - 1];
            dirLength = dir ? std::strlen(dir) : 0;
        }
        if (dir && !dwarf::path_is_relative(dir, dirLength))
            useCompDir = false;
        if (!dir && !useCompDir)
            return true;
    } else if (!useCompDir) {
        return true;
    }
    try {
        std::string path;
        auto append = [&path](const char* part, U64 length) {
            if (length == 0)
                return;
            if (!path.empty())
                path += '/';
            path.append(part, length);
        };
        if (useCompDir)
            append(compDir, compDirLength);
        if (dir)
            append(dir, dirLength);
        append(name, nameLength);
        *out = std::move(path);
    } catch (const std::bad_alloc&) {
        return false;
    }
    *has = true;
    return true;
}

int fail(LineBuild& b, I32 code, I32 site)
{
    dwarf::report_error(b.context, nullptr, code, kInit, site);
    return code;
}

// A version 2 to 4 file entry (also DW_LNE_define_file) at the cursor.
int lineno_add_file(LineBuild& b, DataCursor& c)
{
    BuildFile f;
    f.file.name = b.unit.cstring(c);
    f.file.directoryIndex = b.unit.uleb128(c);
    f.file.modificationTime = b.unit.uleb128(c);
    f.file.length = b.unit.uleb128(c);
    if (!c)
        return fail(b, DWE_LINE_HEADER, 10);
    if (f.file.directoryIndex > b.header.includeDirectoryCount)
        return fail(b, DWE_LINE_DIR_INDEX, 11);
    if (!joinFullPath(b.header, b.compDir, b.compDirLength, f.file.directoryIndex, f.file.name,
                      std::strlen(f.file.name), &f.fullPath, &f.hasFullPath))
        return fail(b, DWE_MEMORY, 12);
    try {
        b.files.push_back(std::move(f));
    } catch (const std::bad_alloc&) {
        return fail(b, DWE_MEMORY, 13);
    }
    return 0;
}

// One attribute of a version 5 directory or file entry: its text (path
// forms) or number; false for a form the table may not use.
bool readEntryValue(LineBuild& b, DataCursor& c, U32 form, const char** text, U64* number)
{
    *text = nullptr;
    *number = 0;
    switch (form) {
    case DW_FORM_string:
        *text = b.unit.cstring(c);
        return true;
    case FORM_line_strp:
    case DW_FORM_strp: {
        const U64 offset = b.unit.unsignedValue(c, b.offsetSize);
        if (!c)
            return true;
        const DwarfSection* s = sectionByName(b.context, form == FORM_line_strp ? ".debug_line_str" : ".debug_str");
        if (!s)
            return false;
        const DataReader strings(s->data, s->size, b.context->littleEndian);
        DataCursor sc(offset);
        *text = strings.cstring(sc);
        return *text != nullptr;
    }
    case DW_FORM_udata:
        *number = b.unit.uleb128(c);
        return true;
    case DW_FORM_data1:
        *number = b.unit.u8(c);
        return true;
    case DW_FORM_data2:
        *number = b.unit.u16(c);
        return true;
    case DW_FORM_data4:
        *number = b.unit.u32(c);
        return true;
    case DW_FORM_data8:
        *number = b.unit.u64(c);
        return true;
    case FORM_data16:
        return b.unit.skip(c, 16);
    case DW_FORM_block:
        return b.unit.skip(c, b.unit.uleb128(c));
    default:
        return false;
    }
}

// The entry format of a version 5 table followed by its entries; each entry
// is handed to take with its path, directory index, time and size.
template <typename Take>
int readEntryTable(LineBuild& b, DataCursor& c, I32 site, Take take)
{
    const U8 formatCount = b.unit.u8(c);
    std::vector<std::pair<U64, U64>> format;
    for (U8 i = 0; i < formatCount && c; ++i) {
        const U64 content = b.unit.uleb128(c);
        const U64 form = b.unit.uleb128(c);
        format.emplace_back(content, form);
    }
    const U64 count = b.unit.uleb128(c);
    if (!c)
        return fail(b, DWE_LINE_HEADER, site);
    // Each entry takes at least one byte unless the format is empty.
    if (format.empty() ? count != 0 : count > b.unit.size() - c.offset())
        return fail(b, DWE_LINE_HEADER, site + 1);
    for (U64 n = 0; n < count; ++n) {
        const char* path = nullptr;
        U64 values[5] = {};
        for (const auto& [content, form] : format) {
            const char* text = nullptr;
            U64 number = 0;
            if (form > 0xFFFF || !readEntryValue(b, c, static_cast<U32>(form), &text, &number) || !c)
                return fail(b, DWE_LINE_HEADER, site + 2);
            if (content == LNCT_path)
                path = text;
            else if (content < 5)
                values[content] = number;
        }
        if (!path)
            return fail(b, DWE_LINE_HEADER, site + 3);
        const int code = take(path, values[LNCT_directory_index], values[LNCT_timestamp], values[LNCT_size]);
        if (code != 0)
            return code;
    }
    return 0;
}

int readVersion5Tables(LineBuild& b, DataCursor& c)
{
    int code = readEntryTable(b, c, 20, [&b](const char* path, U64, U64, U64) {
        try {
            b.directories.push_back(path);
        } catch (const std::bad_alloc&) {
            return fail(b, DWE_MEMORY, 24);
        }
        return 0;
    });
    if (code != 0)
        return code;
    b.header.includeDirectoryCount = b.directories.size();
    b.header.includeDirectories = b.directories.data();
    return readEntryTable(b, c, 25, [&b](const char* path, U64 dir, U64 time, U64 size) {
        if (dir >= b.directories.size())
            return fail(b, DWE_LINE_DIR_INDEX, 29);
        BuildFile f;
        f.file.name = path;
        f.file.directoryIndex = dir;
        f.file.modificationTime = time;
        f.file.length = size;
        // Directory d of a version 5 table is entry d itself (entry 0 is
        // the compilation directory as the producer recorded it).
        if (!joinFullPath(b.header, b.compDir, b.compDirLength, dir + 1, path, std::strlen(path), &f.fullPath,
                          &f.hasFullPath))
            return fail(b, DWE_MEMORY, 30);
        try {
            b.files.push_back(std::move(f));
        } catch (const std::bad_alloc&) {
            return fail(b, DWE_MEMORY, 31);
        }
        return 0;
    });
}

// The state machine's registers at full width.
struct LineState {
    U64 address = 0;
    U64 file = 1;
    I64 line = 1;
    U64 column = 0;
    int basicBlock = 0;
    int isStatement = 0;
};

int lineno_run_program(LineBuild& b, U64 start, U64 end)
{
    const DwarfLineHeader& h = b.header;
    DataReader r = b.unit.sub(0, end);
    LineState state;
    auto reset = [&state, &h]() {
        state = LineState{};
        state.isStatement = h.defaultIsStatement ? 1 : 0;
    };
    reset();
    auto append = [&b, &state]() {
        DwarfLineRow row;
        row.address = state.address;
        row.line = static_cast<U32>(state.line);
        row.bits = (state.basicBlock ? DwarfLineRow::BasicBlock : 0u)
                   | (state.isStatement ? DwarfLineRow::IsStatement : 0u);
        try {
            if (state.file < DwarfLineRow::FileLimit && state.column < DwarfLineRow::ColumnLimit) {
                row.bits |= static_cast<U32>(state.file) << DwarfLineRow::FileShift
                            | static_cast<U32>(state.column) << DwarfLineRow::ColumnShift;
            } else {
                row.bits |= DwarfLineRow::Wide;
                DwarfLineWideRow wide;
                wide.row = b.rows.size();
                wide.file = static_cast<U32>(state.file);
                wide.fileCut = state.file > 0xFFFFFFFFull ? 1 : 0;
                wide.column = static_cast<U32>(state.column);
                b.wideRows.push_back(wide);
            }
            b.rows.push_back(row);
        } catch (const std::bad_alloc&) {
            b.rows.clear();
            b.wideRows.clear();
            return false;
        }
        state.basicBlock = 0;
        return true;
    };
    // Rows of a function the linker discarded (--gc-sections) keep their
    // sequence, resolved to start at address 0 (or wherever the linker
    // resolves discarded code); outside all code they would claim the
    // addresses of other functions. As binutils does, a sequence that
    // starts outside every code section is left out, and so is one that
    // starts at address 0 where the symbol table has no code (a vector table
    // may lie at 0 inside a code section). Start-up code at 0 keeps its
    // rows, whether a function symbol or a bare label heads it.
    const DwarfObjectAccess* access = b.context ? b.context->access : nullptr;
    const bool dropOutsideCode = access && access->methods && access->methods->isCodeAddress;
    // Whether code starts at 0 is asked once per program, when a sequence
    // first starts there: the file answers from a walk of its whole symbol
    // table, and an -O2 program has a sequence at 0 for every function the
    // linker dropped.
    int codeAtZero = -1;
    const auto noCodeAtZero = [access, &codeAtZero]() {
        if (codeAtZero < 0)
            codeAtZero = access->methods->isCodeStart(access->elf, 0) == 0 ? 0 : 1;
        return codeAtZero == 0;
    };
    size_t sequenceRow = b.rows.size();
    size_t sequenceWideRow = b.wideRows.size();
    const U64 minLength = h.minimumInstructionLength;
    DataCursor c(start);
    while (c && c.offset() < end) {
        const U8 op = r.u8(c);
        if (op >= h.opcodeBase) {
            const U64 a = op - h.opcodeBase;
            state.address += (a / h.lineRange) * minLength;
            state.line = WrappingAdd(state.line, h.lineBase + static_cast<I64>(a % h.lineRange));
            if (!append())
                return fail(b, DWE_MEMORY, 40);
            continue;
        }
        switch (op) {
        case 0: {
            const U64 length = r.uleb128(c);
            if (!c || length == 0)
                break;
            const U64 subStart = c.offset();
            if (length > end - subStart) {
                c.seek(end); // cut off by the unit's end
                break;
            }
            const U8 sub = r.u8(c);
            if (sub == LNE_end_sequence) {
                const bool atZeroWithoutCode = sequenceRow < b.rows.size() && b.rows[sequenceRow].address == 0
                    && access && access->methods && access->methods->isCodeStart && noCodeAtZero();
                // A discarded function's sequence whose address steps the
                // linker resolved to nothing (RISC-V's relaxable code) ends
                // where it starts: it describes no code, only rows that
                // would stand over another's code at 0.
                const bool empty = dropOutsideCode && sequenceRow < b.rows.size()
                    && b.rows[sequenceRow].address == 0 && state.address == 0;
                if ((dropOutsideCode && sequenceRow < b.rows.size()
                     && access->methods->isCodeAddress(access->elf, b.rows[sequenceRow].address) == 0)
                    || atZeroWithoutCode || empty) {
                    b.rows.resize(sequenceRow);
                    b.wideRows.resize(sequenceWideRow);
                } else if (sequenceRow < b.rows.size() && state.address > b.rows[sequenceRow].address) {
                    try {
                        b.sequenceBounds.push_back(b.rows[sequenceRow].address);
                        b.sequenceBounds.push_back(state.address);
                    } catch (const std::bad_alloc&) {
                        return fail(b, DWE_MEMORY, 42);
                    }
                }
                sequenceRow = b.rows.size();
                sequenceWideRow = b.wideRows.size();
                reset();
            } else if (sub == LNE_set_address) {
                state.address = r.address(c, b.addressSize);
            } else if (sub == LNE_define_file) {
                const int code = lineno_add_file(b, c);
                if (code != 0)
                    return code;
            }
            // The length decides where the next opcode starts, whatever the
            // sub-opcode read.
            c.seek(subStart + length);
            break;
        }
        case LNS_copy:
            if (!append())
                return fail(b, DWE_MEMORY, 41);
            break;
        case LNS_advance_pc:
            state.address += r.uleb128(c) * minLength;
            break;
        case LNS_advance_line:
            state.line = WrappingAdd(state.line, r.sleb128(c));
            break;
        case LNS_set_file:
            state.file = r.uleb128(c);
            break;
        case LNS_set_column:
            state.column = r.uleb128(c);
            break;
        case LNS_negate_stmt:
            state.isStatement = !state.isStatement;
            break;
        case LNS_set_basic_block:
            state.basicBlock = 1;
            break;
        case LNS_const_add_pc:
            state.address += ((255 - h.opcodeBase) / h.lineRange) * minLength;
            break;
        case LNS_fixed_advance_pc:
            state.address += r.u16(c);
            break;
        case LNS_set_isa:
            r.uleb128(c);
            break;
        default:
            // Opcodes this reader does not know still take the operands the
            // header gives them, so the program stays in step.
            for (U8 i = 0; c && i < h.standardOpcodeLengths[op]; ++i)
                r.uleb128(c);
            break;
        }
    }
    // A program cut off inside an opcode keeps the rows before it.
    return 0;
}

template <typename T>
T* arenaArray(DwarfArena* arena, U64 count)
{
    if (count == 0)
        return nullptr;
    if (count > 0xFFFFFFFFull / sizeof(T))
        return nullptr;
    return static_cast<T*>(dwarf::calloc_mem(arena, static_cast<U32>(count * sizeof(T))));
}

char* arenaText(DwarfArena* arena, const std::string& text)
{
    char* p = arenaArray<char>(arena, text.size() + 1);
    if (p)
        std::memcpy(p, text.c_str(), text.size() + 1);
    return p;
}

// Makes the header's file list the program's: the first kept files stay as
// the header has them, the rest are copied from the build; false when out of
// memory.
bool copyFiles(LineBuild& b, DwarfLineHeader* h, size_t kept)
{
    DwarfArena* arena = b.context->arena;
    DwarfLineFile* files = arenaArray<DwarfLineFile>(arena, b.files.size());
    if (!b.files.empty() && !files)
        return false;
    for (size_t i = 0; i < b.files.size(); ++i) {
        if (i < kept) {
            files[i] = h->files[i];
        } else {
            files[i] = b.files[i].file;
            if (b.files[i].hasFullPath && !(files[i].fullPath = arenaText(arena, b.files[i].fullPath)))
                return false;
        }
        files[i].next = i + 1 < b.files.size() ? &files[i + 1] : nullptr;
    }
    h->files = files;
    h->fileCount = b.files.size();
    return true;
}

// A copy of the items in the arena (null for none); false when out of
// memory.
template <typename T>
bool copyToArena(DwarfArena* arena, const std::vector<T>& items, T** copy)
{
    *copy = arenaArray<T>(arena, items.size());
    if (!items.empty() && !*copy)
        return false;
    if (*copy)
        std::memcpy(*copy, items.data(), items.size() * sizeof(T));
    return true;
}

// Copies the build's rows into the header; false when out of memory.
bool copyRows(LineBuild& b, DwarfLineHeader* h)
{
    DwarfArena* arena = b.context->arena;
    DwarfLineRow* rows = nullptr;
    DwarfLineWideRow* wideRows = nullptr;
    U64* bounds = nullptr;
    if (!copyToArena(arena, b.rows, &rows) || !copyToArena(arena, b.wideRows, &wideRows)
        || !copyToArena(arena, b.sequenceBounds, &bounds))
        return false;
    h->rows = rows;
    h->rowCount = b.rows.size();
    h->wideRows = wideRows;
    h->wideRowCount = b.wideRows.size();
    h->sequenceBounds = bounds;
    h->sequenceCount = b.sequenceBounds.size() / 2;
    return true;
}

// Copies a fully read program into the arena; null when out of memory.
DwarfLineHeader* commit(LineBuild& b)
{
    DwarfArena* arena = b.context->arena;
    auto* h = static_cast<DwarfLineHeader*>(dwarf::calloc_mem(arena, sizeof(DwarfLineHeader)));
    if (!h)
        return nullptr;
    new (h) DwarfLineHeader(b.header);
    h->standardOpcodeLengths = arenaArray<U8>(arena, b.header.opcodeBase);
    if (h->standardOpcodeLengths)
        std::memcpy(h->standardOpcodeLengths, b.header.standardOpcodeLengths, b.header.opcodeBase);
    else if (b.header.opcodeBase)
        return nullptr;
    const U64 dirCount = b.directories.size();
    h->includeDirectoryCount = dirCount;
    h->includeDirectories = arenaArray<const char*>(arena, dirCount);
    h->includeDirectoryLengths = arenaArray<U16>(arena, dirCount);
    if (dirCount && (!h->includeDirectories || !h->includeDirectoryLengths))
        return nullptr;
    for (U64 i = 0; i < dirCount; ++i) {
        h->includeDirectories[i] = b.directories[i];
        const size_t length = std::strlen(b.directories[i]);
        h->includeDirectoryLengths[i] = static_cast<U16>(length > 0xFFFF ? 0xFFFF : length);
    }
    if (!copyFiles(b, h, 0) || !copyRows(b, h))
        return nullptr;
    return h;
}

const char* fileText(const DwarfLineFile& f)
{
    return f.fullPath ? f.fullPath : f.name;
}

// The unit's line information, read on the first request: the header and
// its files, and the rows too when asked for (a program's rows are run only
// when something needs them).
int lineInfoOf(DebugInfoEntry* entry, const char* function, const char* what, DwarfLineHeader** header,
               bool needRows)
{
    if (!entry) {
        dwarf::report_error(nullptr, nullptr, DWE_ARGUMENT, function, 1);
        return 1;
    }
    DwarfUnit* unit = entry->unit;
    if (!unit) {
        dwarf::report_error_details(entry->context, DWE_NO_ATTRIBUTE, function, 2, "compilation unit", entry->name);
        return 1;
    }
    if (!unit->lineInfo) {
        if (!dwarf::attr_find(entry, DW_AT_stmt_list)) {
            dwarf::report_error_details(entry->context, DWE_NO_ATTRIBUTE, function, 3, "DW_AT_stmt_list",
                                        entry->name);
            return -1;
        }
        U64 offset = 0;
        if (dwarf_attrval_unsigned(entry, DW_AT_stmt_list, &offset) != 0)
            return 1;
        if (dwarf::lineno_init(entry, offset, needRows) != 0)
            return 1;
        if (!unit->lineInfo) {
            dwarf::report_error_details(entry->context, DWE_NO_ATTRIBUTE, function, 4, what, entry->name);
            return -1;
        }
    }
    auto* h = static_cast<DwarfLineHeader*>(unit->lineInfo);
    if (needRows && dwarf::lineno_read_rows(entry->context, unit, h) != 0)
        return 1;
    *header = h;
    return 0;
}
} // namespace

int dwarf::path_is_relative(const char* text, U64 length)
{
    if (!text || length == 0)
        return 0;
    if (text[0] == '.')
        return 1;
    const void* colon = std::memchr(text, ':', length);
    if (colon) {
        const U64 at = static_cast<U64>(static_cast<const char*>(colon) - text);
        if (at >= 1 && isDriveLetter(text[at - 1])) {
            U64 i = 0;
            while (i < at - 1 && text[i] == ' ')
                ++i;
            if (i == at - 1)
                return 0;
        }
    }
    return text[0] == '\\' || text[0] == '/' ? 0 : 1;
}

int dwarf::lineno_full_path(DwarfArena* arena, const DwarfLineHeader* header, const char* compDir,
                            U64 compDirLength, U64 directoryIndex, const char* name, U64 nameLength, char** path)
{
    if (!path || !header)
        return DWE_ARGUMENT;
    *path = nullptr;
    std::string joined;
    bool has = false;
    if (!joinFullPath(*header, compDir, compDirLength, directoryIndex, name, nameLength, &joined, &has))
        return DWE_MEMORY;
    if (!has)
        return 0;
    *path = arenaText(arena, joined);
    return *path ? 0 : DWE_MEMORY;
}

namespace {
// What readLineProgram makes of a program.
enum class LineRead {
    Whole,      // the header, its files and the rows, as a new header
    HeaderOnly, // the header and its files; the rows are read later
    RowsInto,   // the rows (and files the program defines) into a header read before
};

// Copies the rows of a fully read program into a header read before without
// them; null when out of memory.
DwarfLineHeader* commitRows(LineBuild& b, DwarfLineHeader* h)
{
    // Files the program itself defines (DW_LNE_define_file) come after the
    // header's: the list is made anew with them.
    if (b.files.size() > h->fileCount) {
        if (!copyFiles(b, h, h->fileCount))
            return nullptr;
        h->fileNames = nullptr;
        h->fileNameCount = 0;
    }
    if (!copyRows(b, h))
        return nullptr;
    h->rowsRead = true;
    return h;
}

int readLineProgram(DwarfContext* context, DwarfUnit* unit, U64 offset, const char* compDir, LineRead mode,
                    DwarfLineHeader** header)
{
    if (!context || !header || (mode == LineRead::RowsInto && !*header)) {
        dwarf::report_error(context, nullptr, DWE_ARGUMENT, kInit, 1);
        return DWE_ARGUMENT;
    }
    DwarfLineHeader* const into = mode == LineRead::RowsInto ? *header : nullptr;
    if (!into)
        *header = nullptr;
    const DwarfSection* section = dwarf::named_section(context, DW_SECT_LINE);
    if (!section || !section->data)
        return 0;
    LineBuild b;
    b.context = context;
    b.compDir = compDir;
    b.compDirLength = compDir ? std::strlen(compDir) : 0;
    b.addressSize = unit ? unit->addressSize : context->pointerSize;
    const DataReader r(section->data, section->size, context->littleEndian);

    DataCursor c(offset);
    U64 length = r.u32(c);
    unsigned offsetSize = 4;
    if (length == 0xFFFFFFFFull) {
        length = r.u64(c);
        offsetSize = 8;
    }
    if (!c || length > r.size() - c.offset())
        return fail(b, DWE_LINE_HEADER, 2);
    const U64 unitEnd = c.offset() + length;
    b.unit = r.sub(0, unitEnd);
    b.offsetSize = offsetSize;
    DwarfLineHeader& h = b.header;
    h.unitLength = length;
    h.version = b.unit.u16(c);
    if (h.version < 2 || h.version > 5)
        return fail(b, DWE_LINE_HEADER, 3);
    if (h.version >= 5) {
        const U8 addressSize = b.unit.u8(c);
        b.unit.u8(c); // segment selector size
        if (addressSize == 2 || addressSize == 4 || addressSize == 8)
            b.addressSize = addressSize;
    }
    h.headerLength = b.unit.unsignedValue(c, offsetSize);
    const U64 headerBase = c.offset();
    h.minimumInstructionLength = b.unit.u8(c);
    h.maximumOperations = h.version >= 4 ? b.unit.u8(c) : 1;
    h.defaultIsStatement = b.unit.u8(c);
    h.lineBase = static_cast<I8>(b.unit.u8(c));
    h.lineRange = b.unit.u8(c);
    h.opcodeBase = b.unit.u8(c);
    if (!c)
        return fail(b, DWE_LINE_HEADER, 4);
    if (static_cast<I64>(h.headerLength) - 5 < static_cast<I64>(h.opcodeBase) - 1
        || h.headerLength > unitEnd - headerBase)
        return fail(b, DWE_LINE_HEADER, 5);
    // Special opcodes and DW_LNS_const_add_pc divide by the line range.
    if (h.lineRange == 0)
        return fail(b, DWE_LINE_HEADER, 6);
    U8 opcodeLengths[256] = {};
    for (U32 i = 1; i < h.opcodeBase; ++i)
        opcodeLengths[i] = b.unit.u8(c);
    h.standardOpcodeLengths = opcodeLengths;
    if (!c)
        return fail(b, DWE_LINE_HEADER, 7);

    if (h.version >= 5) {
        h.firstFileNumber = 0;
        const int code = readVersion5Tables(b, c);
        if (code != 0)
            return code;
    } else {
        for (;;) {
            const char* dir = b.unit.cstring(c);
            if (!c)
                return fail(b, DWE_LINE_HEADER, 8);
            if (!*dir)
                break;
            try {
                b.directories.push_back(dir);
            } catch (const std::bad_alloc&) {
                return fail(b, DWE_MEMORY, 9);
            }
            h.includeDirectoryCount = b.directories.size();
            h.includeDirectories = b.directories.data();
        }
        DataCursor peek = c;
        while (b.unit.u8(peek) != 0 && peek) {
            const int code = lineno_add_file(b, c);
            if (code != 0)
                return code;
            peek = c;
        }
        b.unit.u8(c); // the file list's terminator
        if (!c)
            return fail(b, DWE_LINE_HEADER, 14);
    }
    if (c.offset() != headerBase + h.headerLength)
        return fail(b, DWE_LINE_HEADER, 15);

    if (mode != LineRead::HeaderOnly) {
        const int code = lineno_run_program(b, c.offset(), unitEnd);
        if (code != 0)
            return code;
    }
    DwarfLineHeader* made = into ? commitRows(b, into) : commit(b);
    if (!made)
        return fail(b, DWE_MEMORY, 16);
    if (mode == LineRead::Whole)
        made->rowsRead = true;
    made->programOffset = offset;
    made->compDir = compDir;
    *header = made;
    return 0;
}
} // namespace

int dwarf::lineno_read(DwarfContext* context, DwarfUnit* unit, U64 offset, const char* compDir,
                       DwarfLineHeader** header, bool withRows)
{
    return readLineProgram(context, unit, offset, compDir, withRows ? LineRead::Whole : LineRead::HeaderOnly,
                           header);
}

int dwarf::lineno_read_rows(DwarfContext* context, DwarfUnit* unit, DwarfLineHeader* header)
{
    if (header && header->rowsRead)
        return 0;
    DwarfLineHeader* into = header;
    return readLineProgram(context, unit, header ? header->programOffset : 0, header ? header->compDir : nullptr,
                           LineRead::RowsInto, &into);
}

int dwarf::lineno_init(DebugInfoEntry* entry, U64 offset, bool withRows)
{
    if (!entry || !entry->unit || !entry->context) {
        dwarf::report_error(entry ? entry->context : nullptr, nullptr, DWE_ARGUMENT, kInit, 1);
        return DWE_ARGUMENT;
    }
    const char* compDir = nullptr;
    if (dwarf::attr_find(entry, DW_AT_comp_dir) && dwarf_attrval_string(entry, DW_AT_comp_dir, &compDir) != 0)
        compDir = nullptr;
    DwarfLineHeader* header = nullptr;
    const int code = dwarf::lineno_read(entry->context, entry->unit, offset, compDir, &header, withRows);
    if (code == 0 && header)
        entry->unit->lineInfo = header;
    return code;
}

namespace {

// The unit's line header when it has rows: 0; -1 without rows; else the
// reader's error code (already reported).
int lineHeaderWithRows(DebugInfoEntry* entry, bool argumentsGiven, DwarfLineHeader** h)
{
    static const char* const fn = "dwarf_srclines";
    if (!argumentsGiven) {
        dwarf::report_error(entry ? entry->context : nullptr, nullptr, DWE_ARGUMENT, fn, 1);
        return 1;
    }
    const int code = lineInfoOf(entry, fn, "source lines", h, true);
    if (code != 0)
        return code;
    return (*h)->rowCount == 0 ? -1 : 0;
}

} // namespace

int dwarf::srclines_rows(DebugInfoEntry* entry, DwarfLineRow** rows, I64* count, DwarfLineHeader** header)
{
    DwarfLineHeader* h = nullptr;
    if (const int code = lineHeaderWithRows(entry, rows && count, &h); code != 0)
        return code;
    *rows = h->rows;
    *count = static_cast<I64>(h->rowCount);
    if (header)
        *header = h;
    return 0;
}

int dwarf_srcfiles(DebugInfoEntry* entry, const char*** names, I64* count)
{
    static const char* const fn = "dwarf_srcfiles";
    if (!names || !count) {
        dwarf::report_error(entry ? entry->context : nullptr, nullptr, DWE_ARGUMENT, fn, 1);
        return 1;
    }
    DwarfLineHeader* h = nullptr;
    const int code = lineInfoOf(entry, fn, "source files", &h, false);
    if (code != 0)
        return code;
    // Slot n is file number n + 1 in every version.
    const U64 skip = h->firstFileNumber == 0 ? 1 : 0;
    if (h->fileCount <= skip)
        return -1;
    if (!h->fileNames) {
        const U64 n = h->fileCount - skip;
        h->fileNames = arenaArray<const char*>(entry->context->arena, n);
        if (!h->fileNames) {
            dwarf::report_error(entry->context, nullptr, DWE_MEMORY, fn, 5);
            return 1;
        }
        U64 i = 0;
        for (const DwarfLineFile* f = h->files; f && i < h->fileCount; f = f->next, ++i) {
            if (i >= skip)
                h->fileNames[i - skip] = fileText(*f);
        }
        h->fileNameCount = n;
    }
    *names = h->fileNames;
    *count = static_cast<I64>(h->fileNameCount);
    return 0;
}

DwarfLinePlace dwarf::line_place_wide(const DwarfLineHeader& header, const DwarfLineRow& row)
{
    DwarfLinePlace place;
    const std::less<const DwarfLineRow*> before;
    const bool ofHeader = header.rows && !before(&row, header.rows) && before(&row, header.rows + header.rowCount);
    const U64 index = ofHeader ? static_cast<U64>(&row - header.rows) : ~U64{0};
    const DwarfLineWideRow* first = header.wideRows;
    const DwarfLineWideRow* end = first + header.wideRowCount;
    const DwarfLineWideRow* wide = std::lower_bound(
        first, end, index, [](const DwarfLineWideRow& w, U64 i) { return w.row < i; });
    if (wide != end && wide->row == index) {
        place.file = wide->file;
        place.column = wide->column;
        place.fileCut = wide->fileCut != 0;
    } else {
        // A wide row of another header: it names no file.
        place.fileCut = true;
    }
    return place;
}

int dwarf_linesrc(const DwarfLineHeader* h, const DwarfLineRow* row, const char** name)
{
    static const char* const fn = "dwarf_linesrc";
    if (!h || !row || !name) {
        dwarf::report_error(nullptr, nullptr, DWE_ARGUMENT, fn, 1);
        return 1;
    }
    const DwarfLinePlace place = dwarf::line_place(*h, *row);
    U64 index = place.fileCut ? ~U64{0} : place.file;
    if (h->firstFileNumber == 1 && index > 0)
        index -= 1;
    if (index >= h->fileCount) {
        dwarf::report_error(nullptr, nullptr, DWE_LINE_FILE_INDEX, fn, 2);
        return 1;
    }
    *name = fileText(h->files[index]);
    return 0;
}
