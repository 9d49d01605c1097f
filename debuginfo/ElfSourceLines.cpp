/*
 * Serves source line rows, unit file names and directories, and macro definitions from a file's
 * DWARF data. Line programs run on demand: the first request for rows by file-wide number reads
 * all units, in parallel where possible, and records each unit's rows as a span in unit order.
 * Requests for a single unit go straight to its rows and leave the spans alone. Macros are not
 * read on demand, so ELF_CollectLinesAndMacros or ELF_CollectMacros has to run before they are
 * queried. ELF_FreeSourceLists drops the spans and the macro list and lets the rows be collected
 * again.
 */
#include "debuginfo/ElfSourceLines.h"

#include "debuginfo/DwarfArena.h"
#include "debuginfo/DwarfConstants.h"
#include "debuginfo/DwarfLine.h"
#include "debuginfo/DwarfMacro.h"
#include "debuginfo/DwarfUnit.h"
#include "debuginfo/ElfErrors.h"
#include "debuginfo/ElfFile.h"
#include "debuginfo/ElfLoadThreads.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/ElfSymbolQueries.h"
#include "debuginfo/EntryStore.h"
#include "debuginfo/UnitWalk.h"
#include "foundation/AllOnes.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {
constexpr U32 kListChunk = 1000;
constexpr size_t kPathBufferSize = 2048;

// The last file name and the last joined path handed out.
thread_local char g_fileName[kPathBufferSize];
// Both buffers are per thread: a pointer returned by ELF_GetDieFileName holds its text until the
// next call on the same thread overwrites it. Two are needed because the joined path is built
// while the file name is still being read.
thread_local char g_joinedPath[kPathBufferSize];

bool isSourceLinesDriveLetter(char c)
{
    // An underscore counts as a drive letter too, so "_:/x" is taken as an absolute path.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Appends text at buffer + length, keeping at most limit characters in all;
// the new length.
size_t appendCut(char* buffer, size_t length, const char* text, size_t limit)
{
    while (*text && length < limit)
        buffer[length++] = *text++;
    // The terminator goes in after the last kept character, so limit must be at least one less
    // than the buffer's size.
    buffer[length] = 0;
    return length;
}

bool endsWith(const char* text, const char* tail)
{
    const size_t length = std::strlen(text);
    const size_t tailLength = std::strlen(tail);
    return length >= tailLength && std::memcmp(text + length - tailLength, tail, tailLength) == 0;
}

// A null result has two meanings: with failed false the unit has no directory attribute, with
// failed true it has one whose text could not be read.
const char* compDirOf(DebugInfoEntry* root, bool* failed)
{
    *failed = false;
    if (!root || !dwarf::attr_find(root, DW_AT_comp_dir))
        return nullptr;
    const char* text = nullptr;
    if (dwarf_attrval_string(root, DW_AT_comp_dir, &text) != 0 || !text) {
        *failed = true;
        return nullptr;
    }
    return text;
}

bool unitFiles(DebugInfoEntry* root, const char*** names, I64* count)
{
    *names = nullptr;
    *count = 0;
    if (!root || !dwarf::attr_find(root, DW_AT_stmt_list))
        return false;
    return dwarf_srcfiles(root, names, count) == 0 && *count > 0;
}

// An item size of 0 marks a list that was not made yet; a list already in use keeps its items.
void ensureList(ChunkedArray* list)
{
    if (list->itemSize == 0)
        *list = MakeChunkedArray(8, kListChunk);
}

ElfFile* readyCurrentFile()
{
    ElfFile* file = ELF_GetCurrentFile();
    return ELF_IsFileReady(file) ? file : nullptr;
}

// Appends the rows dwarf::srclines_rows gave for a unit (code as it
// returned).
int appendUnitRows(ElfFile* file, DebugInfoEntry* root, int code, const DwarfLineRow* rows, I64 count,
                   const DwarfLineHeader* header)
{
    // The sign of code carries the outcome: above zero the program could not be read, which is a
    // failure; below zero the unit simply has no rows, which is not.
    if (code > 0)
        return -1;
    if (code < 0 || count <= 0 || !rows)
        return 0;
    const U32 unitOffset = root->unit ? static_cast<U32>(root->unit->offset) : 0;
    try {
        // The span starts at the number of rows recorded so far, so the numbering has no gaps.
        // Units with 10 and 5 rows get first 0 and 10, and the total becomes 15. Units without
        // rows add no span, which keeps the first values strictly rising for the search in
        // srcLineSpan.
        file->srcLineSpans.push_back({rows, header, file->srcLineCount, static_cast<U64>(count), unitOffset});
    } catch (...) {
        return -1;
    }
    // Raised only after the span is stored, so a failed push_back leaves the total matching the
    // spans.
    file->srcLineCount += static_cast<U64>(count);
    return 0;
}

// The span of the last row handed out on this thread: rows are mostly asked
// for in order, so the search by halves is left out while they stay in it
// (the index is checked against whichever file asks, so it is never wrong).
thread_local size_t t_lastSpan = 0;

// The span holding row n, or null.
const ElfFile::SrcLineSpan* srcLineSpan(const ElfFile* file, U64 n)
{
    if (n >= file->srcLineCount)
        return nullptr;
    const auto& spans = file->srcLineSpans;
    if (t_lastSpan < spans.size()) {
        const ElfFile::SrcLineSpan& last = spans[t_lastSpan];
        if (n >= last.first && n - last.first < last.count)
            return &last;
    }
    // Finds the first span that starts after n; the one before it is the candidate. With spans
    // starting at 0, 10 and 15 and n = 12, the search stops at 15 and steps back to 10, where n is
    // row 2.
    const auto after = std::upper_bound(spans.begin(), spans.end(), n,
                                        [](U64 value, const ElfFile::SrcLineSpan& s) { return value < s.first; });
    if (after == spans.begin())
        return nullptr;
    const ElfFile::SrcLineSpan& span = *(after - 1);
    if (n - span.first >= span.count)
        return nullptr;
    t_lastSpan = static_cast<size_t>(after - 1 - spans.begin());
    return &span;
}

// The record of a row of the span; bits of flags that are not the row's
// stay as the caller had them.
void fillSrcLine(const ElfFile::SrcLineSpan& span, const DwarfLineRow& row, ElfSrcLine* record)
{
    const DwarfLinePlace place = dwarf::line_place(*span.header, row);
    record->line = row.line;
    record->column = place.column;
    // File numbers repeat from unit to unit, so the unit's offset is added to tell them apart:
    // file 1 of the unit at 0x200 gets key 0x201, file 1 of the unit at 0x900 gets 0x901.
    record->fileKey = place.file + span.unitOffset;
    record->address = row.address;
    U32 flags = record->flags & ~(ELF_LINE_BASIC_BLOCK | ELF_LINE_IS_STMT | ELF_LINE_END_SEQUENCE);
    if (row.basicBlock())
        flags |= ELF_LINE_BASIC_BLOCK;
    if (row.isStatement())
        flags |= ELF_LINE_IS_STMT;
    record->flags = flags;
    const char* name = nullptr;
    // An unresolved name becomes the empty string, so callers never receive null here.
    record->fileName = dwarf_linesrc(span.header, &row, &name) == 0 && name ? name : "";
}

// A unit's line program read ahead on a worker thread: what dwarf_srclines
// returned and the reports it raised on the way.
struct SrcLinesReadAhead {
    // Set only once the reader has returned. While it is false the other members mean nothing and
    // collectAllSrcLines reads the unit itself.
    bool read = false;
    int code = 0;
    DwarfLineRow* rows = nullptr;
    I64 count = 0;
    DwarfLineHeader* header = nullptr;
    DwarfReportCapture reports;
};

// Reads the line programs of the units on worker threads, each with its own
// arena (which the file adopts afterwards) and report capture; a unit left
// unread (no thread to be had) is read in turn.
std::vector<SrcLinesReadAhead> readLinesAhead(ElfFile* file, const std::vector<DebugInfoEntry*>& roots)
{
    std::vector<SrcLinesReadAhead> ahead(roots.size());
    const int workers = std::min<int>(ELF_LoadThreadCount(), static_cast<int>(roots.size()));
    // With one worker or no units nothing is read here: all entries stay unread and the caller
    // goes through the units one by one.
    if (workers <= 1)
        return ahead;
    std::vector<std::unique_ptr<DwarfArena>> arenas;
    for (int w = 0; w < workers; ++w)
        arenas.push_back(std::make_unique<DwarfArena>());
    ELF_RunClaimed(workers, roots.size(), [&](int worker, size_t i) {
        DebugInfoEntry* root = roots[i];
        if (!root || !dwarf::attr_find(root, DW_AT_stmt_list))
            return;
        // Directs the reader's allocations on this thread to the worker's own arena, so workers do
        // not allocate from the file's arena at the same time.
        const dwarf::ThreadArenaScope arenaScope(arenas[static_cast<size_t>(worker)].get());
        SrcLinesReadAhead& a = ahead[i];
        const dwarf::ReportCaptureScope captureScope(&a.reports);
        try {
            a.code = dwarf::srclines_rows(root, &a.rows, &a.count, &a.header);
            a.read = true;
        } catch (...) {
            // Out of memory in a report: the unit is read again in turn.
            a.reports.clear();
        }
    });
    // The rows and headers in ahead point into these arenas, which are destroyed on return.
    // Handing their memory to the file keeps those pointers valid for the spans.
    for (const auto& arena : arenas)
        file->arena.adopt(*arena);
    return ahead;
}
} // namespace

// Appends one unit's rows to the file's spans. A unit without a line program gives 0, as there is
// nothing to fail; -1 means the program could not be read or the span could not be stored.
int ELF_CollectSrcLines(ElfFile* file, DebugInfoEntry* root)
{
    if (!file || !root || !dwarf::attr_find(root, DW_AT_stmt_list))
        return 0;
    DwarfLineRow* rows = nullptr;
    I64 count = 0;
    DwarfLineHeader* header = nullptr;
    const int code = dwarf::srclines_rows(root, &rows, &count, &header);
    return appendUnitRows(file, root, code, rows, count, header);
}

namespace {
// Every unit's rows as spans in unit order, for the rows by number: read
// once, on the first request.
void collectAllSrcLines(ElfFile* file)
{
    if (!file || file->srcLinesCollected)
    return;
    // Set before the work starts, so a unit that fails is reported once and not tried again on
    // each later request. ELF_FreeSourceLists resets it.
    file->srcLinesCollected = true;
    std::vector<DebugInfoEntry*> roots;
    roots.reserve(static_cast<size_t>(file->compileUnits.count > 0 ? file->compileUnits.count : 0));
    // A unit whose entry is not found still takes its place as null, because roots and the
    // read-ahead results are matched by index.
    for (I64 i = 0; i < file->compileUnits.count; ++i)
        roots.push_back(ELF_LookupEntry(file, ChunkedArrayItemValue(&file->compileUnits, i)));
    // The programs are read ahead in parallel and merged here in unit
    // order, each unit's reports raised where a single thread raises them.
    const std::vector<SrcLinesReadAhead> ahead = readLinesAhead(file, roots);
    for (size_t i = 0; i < roots.size(); ++i) {
        DebugInfoEntry* root = roots[i];
        if (!root)
            continue;
        int result;
        if (ahead[i].read) {
            dwarf::replay_reports(ahead[i].reports);
            result = appendUnitRows(file, root, ahead[i].code, ahead[i].rows, ahead[i].count, ahead[i].header);
        } else {
            result = ELF_CollectSrcLines(file, root);
        }
        // A unit that fails costs only its own rows; the units after it are still collected.
        if (result != 0)
            ELF_ReportWarning(ELF_ERR_SOURCE_LINES);
    }
}
} // namespace

void ELF_CollectLinesAndMacros(ElfFile* file, I64* linesMs, I64* macroMs)
{
    QElapsedTimer timer;
    timer.start();
    // The line programs are run when their rows are first asked for.
    if (file)
        ensureList(&file->macros);
    // Covers little more than making the macro list, since no line program runs here. The restart
    // also begins the macro timing.
    if (linesMs)
        *linesMs = timer.restart();
    // The dwarf test matters because ELF_CollectMacros reports an error for a file without DWARF
    // data, which is an ordinary case here.
    if (file && file->dwarf && ELF_CollectMacros(file) != 0)
        ELF_ReportWarning(ELF_ERR_MACROS);
    if (macroMs)
        *macroMs = timer.restart();
}

// The first call for a file can be slow, as it runs the line programs of all its units. Without a
// ready current file the count is 0.
U64 ELF_GetNumSrcLines()
{
    ElfFile* file = readyCurrentFile();
    collectAllSrcLines(file);
    return file ? file->srcLineCount : 0;
}

namespace {

// Unit n's line rows, its program run on first use: 0 with the rows, below
// zero when the unit has none, above zero when its program cannot be read.
int unitRows(ElfFile* file, U64 n, DebugInfoEntry** root, DwarfLineRow** rows, I64* count,
             DwarfLineHeader** header = nullptr)
{
    if (ELF_FindSlot(file) < 0)
        return -1;
    *root = ELF_GetCompileUnitDie(file, n);
    if (!*root || !dwarf::attr_find(*root, DW_AT_stmt_list))
        return -1;
    const int code = dwarf::srclines_rows(*root, rows, count, header);
    // A program that was read but gave no rows is turned into -1, so a result of 0 guarantees at
    // least one row and callers warn only about codes above zero.
    return code == 0 && (!*rows || *count <= 0) ? -1 : code;
}

} // namespace

U64 ELF_GetCompileUnitSrcLineCount(ElfFile* file, U64 n)
{
    DebugInfoEntry* root = nullptr;
    DwarfLineRow* rows = nullptr;
    I64 count = 0;
    const int code = unitRows(file, n, &root, &rows, &count);
    if (code > 0)
        ELF_ReportWarning(ELF_ERR_SOURCE_LINES);
    return code == 0 ? static_cast<U64>(count) : 0;
}

U64 ELF_GetCompileUnitSrcLines(ElfFile* file, U64 n, U64 first, ElfSrcLine* records, U64 count)
{
    DebugInfoEntry* root = nullptr;
    DwarfLineRow* rows = nullptr;
    I64 total = 0;
    DwarfLineHeader* header = nullptr;
    if (!records || unitRows(file, n, &root, &rows, &total, &header) != 0 || first >= static_cast<U64>(total))
        return 0;
    // A temporary span lets fillSrcLine serve this path too. Its first is 0 because rows are
    // numbered within the unit here, and it is not added to the file's spans.
    const ElfFile::SrcLineSpan span{rows, header, 0, static_cast<U64>(total),
                                    root->unit ? static_cast<U32>(root->unit->offset) : 0};
    // The subtraction cannot wrap, as first is already known to be below total. With 10 rows,
    // first 8 and count 5, two records are filled.
    const U64 take = std::min(count, static_cast<U64>(total) - first);
    for (U64 i = 0; i < take; ++i)
        fillSrcLine(span, rows[first + i], &records[i]);
    return take;
}

U64 ELF_GetCompileUnitLineCodeEnd(ElfFile* file, U64 n, U64 address)
{
    DebugInfoEntry* root = nullptr;
    DwarfLineRow* rows = nullptr;
    I64 total = 0;
    DwarfLineHeader* header = nullptr;
    if (unitRows(file, n, &root, &rows, &total, &header) != 0 || !header || !header->sequenceBounds)
        return U64_ALL_ONES;
    // Sequences may overlap (code the linker dropped resolves to one
    // address): the nearest end holding the address bounds it.
    U64 end = U64_ALL_ONES;
    // Bounds are stored as start and end pairs, the end exclusive. With sequences 0x1000 to 0x1100
    // and 0x1000 to 0x1040, address 0x1020 gives 0x1040 and 0x1080 gives 0x1100; an address in
    // neither gives all ones.
    for (U64 k = 0; k < header->sequenceCount; ++k) {
        const U64 start = header->sequenceBounds[2 * k];
        const U64 stop = header->sequenceBounds[2 * k + 1];
        if (start <= address && address < stop)
            end = std::min(end, stop);
    }
    return end;
}

int ELF_GetSrcLine(ElfFile* file, U64 n, ElfSrcLine* record)
{
    return ELF_GetSrcLines(file, n, record, 1) == 1 ? 0 : -1;
}

U64 ELF_GetSrcLines(ElfFile* file, U64 first, ElfSrcLine* records, U64 count)
{
    if (!records || ELF_FindSlot(file) < 0)
        return 0;
    collectAllSrcLines(file);
    U64 given = 0;
    // Each pass copies what one span can give, so a request may run across units. With spans of 10
    // and 5 rows, first 8 and count 4, it takes two rows from each. Past the last row the loop
    // ends and the smaller number is returned.
    while (given < count) {
        const ElfFile::SrcLineSpan* span = srcLineSpan(file, first + given);
        if (!span)
            break;
        const U64 from = first + given - span->first;
        const U64 take = std::min(count - given, span->count - from);
        for (U64 i = 0; i < take; ++i)
            fillSrcLine(*span, span->rows[from + i], &records[given + i]);
        given += take;
    }
    return given;
}

const char* ELF_GetCompileUnitDir(ElfFile* file, U64 n)
{
    bool failed = false;
    const char* dir = compDirOf(ELF_GetCompileUnitDie(file, n), &failed);
    return dir ? dir : "";
}

U64 ELF_GetCompileUnitFileCount(ElfFile* file, U64 n)
{
    const char** names = nullptr;
    I64 count = 0;
    return unitFiles(ELF_GetCompileUnitDie(file, n), &names, &count) ? static_cast<U64>(count) : 0;
}

// j counts from 0, whereas DWARF attributes number files from 1, as ELF_GetDieFileName allows for.
// An index past the end gives null, not an empty string.
const char* ELF_GetCompileUnitFileName(ElfFile* file, U64 n, U64 j)
{
    const char** names = nullptr;
    I64 count = 0;
    if (!unitFiles(ELF_GetCompileUnitDie(file, n), &names, &count) || j >= static_cast<U64>(count))
        return nullptr;
    return names[j];
}

const char* ELF_GetProducer(ElfFile* file)
{
    if (ELF_FindSlot(file) < 0)
        return "";
    for (I64 i = 0; i < file->compileUnits.count; ++i) {
        DebugInfoEntry* root = ELF_LookupEntry(file, ChunkedArrayItemValue(&file->compileUnits, i));
        if (!root || !dwarf::attr_find(root, DW_AT_producer))
            return "";
        const char* text = nullptr;
        // A producer that is present but unreadable does not end the search; the next unit is
        // tried.
        if (dwarf_attrval_string(root, DW_AT_producer, &text) == 0 && text)
            return text;
    }
    return "";
}

const char* ELF_GetDieFileName(DebugInfoEntry* entry, U32 attribute)
{
    if (!entry)
        return "";
    DebugInfoEntry* unit = ELF_GetUnitEntry(entry);
    if (!unit)
        return "";
    bool found = false;
    const U64 number = ELF_GetAttrUnsigned(entry, attribute, &found);
    const char** names = nullptr;
    I64 count = 0;
    unitFiles(unit, &names, &count);
    const char* name = nullptr;
    // DWARF numbers files from 1; 0 names no file.
    if (found && number >= 1 && number - 1 < static_cast<U64>(count))
        name = names[number - 1];
    // A missing attribute, number 0 or a number beyond the table falls back to the name of the
    // unit itself.
    if (!name)
        name = ELF_GetEntryName(unit, 0);
    if (!name)
        return "";
    appendCut(g_fileName, 0, name, kPathBufferSize - 2);
    // Only relative names need the unit's directory: "src/a.c" with directory "/work" becomes
    // "/work/src/a.c", while "/usr/a.h" is returned as it is.
    if (!ELF_IsRelativePath(g_fileName))
        return g_fileName;
    bool failed = false;
    const char* dir = compDirOf(unit, &failed);
    // With an unreadable directory the bare name is returned instead of a path with a wrong
    // beginning.
    if (failed)
        return g_fileName;
    size_t length = appendCut(g_joinedPath, 0, dir ? dir : "", kPathBufferSize - 1);
    length = appendCut(g_joinedPath, length, "/", kPathBufferSize - 1);
    appendCut(g_joinedPath, length, g_fileName, kPathBufferSize - 1);
    return g_joinedPath;
}

int ELF_IsRelativePath(const char* text)
{
    if (!text)
        return 0;
    if (text[0] == '.')
        return 1;
    // A drive prefix is one letter before the first colon, with nothing but spaces ahead of it.
    // "C:/x" is therefore absolute, while in "ab:c" the scan stops at "a" and the name stays
    // relative.
    if (const char* colon = std::strchr(text, ':'); colon && colon != text && isSourceLinesDriveLetter(colon[-1])) {
        const char* p = text;
        while (p < colon - 1 && *p == ' ')
            ++p;
        if (p == colon - 1)
            return 0;
    }
    return text[0] == '\\' || text[0] == '/' ? 0 : 1;
}

// Compares only the end of the text, so a pseudo name that was joined to a directory, such as
// "/work/<stdin>", is still recognised.
int ELF_IsPseudoSourceFile(const char* text)
{
    return text && (endsWith(text, "<built-in>") || endsWith(text, "<stdin>")) ? 1 : 0;
}

// Appends to whatever the macro list already holds. Returns -1 when the macro data cannot be set
// up or an append fails; in the latter case the entries added so far remain.
int ELF_CollectMacros(ElfFile* file)
{
    if (!file || !file->dwarf) {
        dwarf::report_error(nullptr, nullptr, DWE_ARGUMENT, "ELF_CollectMacros", 51);
        return 0;
    }
    ensureList(&file->macros);
    if (dwarf::macinfo_init(file->dwarf) != 0)
        return -1;
    U64 setCount = 0;
    DwarfMacroSet* const* sets = dwarf::macro_sets(file->dwarf, &setCount);
    for (U64 s = 0; sets && s < setCount; ++s) {
        const DwarfMacroSet* set = sets[s];
        if (!set)
            break;
        for (U64 i = 0; i < set->count; ++i) {
            const DwarfMacroEntry& e = set->entries[i];
            // Only definitions are listed, in their four encodings; other entry types in the sets
            // are passed over.
            if (e.type != DW_MACINFO_define && e.type != DW_MACRO_define_strp && e.type != DW_MACRO_define_sup
                && e.type != DW_MACRO_define_strx)
                continue;
            // The list holds the entry's address, not a copy, so ELF_GetMacro results are valid
            // only while the DWARF reader's macro sets exist.
            if (ChunkedArrayAppendValue(&file->macros, reinterpret_cast<U64>(&e)) != 0)
                return -1;
        }
    }
    return 0;
}

U64 ELF_GetNumMacros()
{
    ElfFile* file = readyCurrentFile();
    return file && file->macros.count > 0 ? static_cast<U64>(file->macros.count) : 0;
}

const DwarfMacroEntry* ELF_GetMacro(U64 n)
{
    ElfFile* file = readyCurrentFile();
    // The bound is checked while n is still unsigned, so the cast to a signed index below cannot
    // turn a huge n negative.
    if (!file || n >= ELF_GetNumMacros())
        return nullptr;
    return reinterpret_cast<const DwarfMacroEntry*>(ChunkedArrayItemValue(&file->macros, static_cast<I64>(n)));
}

void ELF_FreeSourceLists(ElfFile* file)
{
    if (!file)
        return;
    file->srcLineSpans.clear();
    file->srcLineSpans.shrink_to_fit();
    file->srcLineCount = 0;
    // Lets the next request by number collect the rows afresh. The rows themselves are not
    // released here, only the spans that point to them.
    file->srcLinesCollected = false;
    ChunkedArrayFree(&file->macros);
}
