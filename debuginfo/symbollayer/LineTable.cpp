// The line table: line records of the reader keyed by address and by
// (file, line).
#include "debuginfo/symbollayer/LineTable.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"

#include "debuginfo/ElfRelocation.h"
#include "debuginfo/ElfSourceLines.h"
#include "debuginfo/HugePageMemory.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SourceFiles.h"
#include "foundation/AllOnes.h"

#include <algorithm>

namespace {
}

namespace {
// One kept reader row, with its place among the kept rows.
struct LineTableRow {
    U64 address;
    U32 order;
    SourceFileId file;
    U32 line;
    U32 column;
    bool statement;
};

using LineTableByAddr = std::vector<SortedMultiMap<U64, CSrcLoc>::Entry>;
// While the table is built an entry's fourth word holds the order of its
// row, so that one sort in place puts a line's addresses latest row first.
using LineTableByLine = std::vector<SortedMultiMap<LineKey, LineAddrEntry>::Entry>;
// The order's top bit while the table is built: no statement row.
constexpr U32 kNonStatementMark = 0x80000000u;

// The tables are megabytes written once, right after they are reserved: in
// huge pages they fault once per 2 MiB instead of once per 4 KiB.
template <typename T>
void reserveTable(std::vector<T>& table, size_t count)
{
    table.reserve(count);
    dwarf::huge_advise(table.data(), table.capacity() * sizeof(T));
}

// The tables' entries of one address's rows (in reader order).
void addAddressRows(const LineTableRow* first, const LineTableRow* end, LineTableByAddr& byAddr,
                    LineTableByLine& byLine)
{
    // Of several rows at one address the compiler means the last (the
    // earlier ones belong to code that turned out empty, such as the lines
    // of a function's opening); a statement row is not replaced by a later
    // non-statement one, which only marks where the code came from.
    const LineTableRow* kept = end - 1;
    for (const LineTableRow* r = end; r-- != first;) {
        if (r->statement) {
            kept = r;
            break;
        }
    }
    Db().LineAddrList.append(first->address);
    byAddr.push_back({first->address, CSrcLoc{kept->file, kept->line, kept->column, 0}});
    // A line whose row shares the address still starts there (without it
    // such a line loses its lowest address, or every address): each (file,
    // line) once, with the column of its first row.
    // A line with no statement row at the address is marked, so that
    // breakpoints can keep to the statement rows.
    const auto add = [&byLine, first, end](const LineTableRow& r) {
        const bool statement = std::any_of(first, end, [&r](const LineTableRow& other) {
            return other.file == r.file && other.line == r.line && other.statement;
        });
        byLine.push_back({LineKey{r.file, r.line},
                          LineAddrEntry{r.column, r.order | (statement ? 0u : kNonStatementMark), r.address}});
    };
    constexpr std::ptrdiff_t LinearLimit = 32;
    if (end - first <= LinearLimit) {
        for (const LineTableRow* row = first; row != end; ++row) {
            const bool seen = std::any_of(first, row, [row](const LineTableRow& r) {
                return r.file == row->file && r.line == row->line;
            });
            if (!seen)
                add(*row);
        }
        return;
    }
    // Many rows at one address only come from odd input: sort a copy
    // rather than compare every pair.
    std::vector<LineTableRow> rows(first, end);
    std::stable_sort(rows.begin(), rows.end(), [](const LineTableRow& a, const LineTableRow& b) {
        return a.file != b.file ? a.file < b.file : a.line < b.line;
    });
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i == 0 || rows[i].file != rows[i - 1].file || rows[i].line != rows[i - 1].line)
            add(rows[i]);
    }
}

// Reads the kept rows in reader order and hands each to take(row), which
// returns false to stop. Keeps the file bounds and the dropped count.
template <typename Take>
void readLineRows(Take take)
{
    const U64 count = ELF_GetNumSrcLines();
    Db().DroppedLineCount = 0;
    SourceFileId previousFile = 0;
    U32 previousLine = 0;
    U32 kept = 0;
    // Rows come in runs of one file: its name text is the same pointer
    // through the run, so the file id and the address bounds are kept for
    // the run and written to the tables when it ends.
    const char* runName = nullptr;
    SourceFileId runFile = 0;
    U64 runLowest = U64_ALL_ONES;
    U64 runHighest = 0;
    bool runHasRows = false;
    const auto flushRun = [&]() {
        if (!runHasRows)
            return;
        const auto first = Db().FileFirstLineAddr.find(runFile);
        if (first == Db().FileFirstLineAddr.end())
            Db().FileFirstLineAddr.insert(runFile, runLowest);
        else if (runLowest < *first)
            *first = runLowest;
        const auto last = Db().FileLastLineAddr.find(runFile);
        if (last == Db().FileLastLineAddr.end())
            Db().FileLastLineAddr.insert(runFile, runHighest);
        else if (runHighest > *last)
            *last = runHighest;
        runHasRows = false;
        runLowest = U64_ALL_ONES;
        runHighest = 0;
    };
    constexpr U64 Batch = 256;
    ElfSrcLine records[Batch];
    U64 held = 0;
    U64 next = 0;
    for (U64 n = 0; n < count; ++n) {
        if (next == held) {
            held = ELF_GetSrcLines(Db().ProgramFile, n, records, std::min(Batch, count - n));
            next = 0;
            if (held == 0) {
                // A row the reader cannot give: skipped, as one at a time.
                continue;
            }
        }
        const ElfSrcLine& record = records[next++];
        // The end of a relocation range counts too: a line record may sit
        // exactly at the end of the code it belongs to.
        const U64 address = ELF_RelocateAddr(record.address, true, true);
        if (address == U64_ALL_ONES || address < Db().ElfFunctionAddrMin) {
            ++Db().DroppedLineCount;
            continue;
        }
        if (record.fileName != runName || !runName) {
            const SourceFileId id = FileIdOfPath(record.fileName);
            if (id != runFile)
                flushRun();
            runName = record.fileName;
            runFile = id;
        }
        const SourceFileId file = runFile;
        U32 line = record.line;
        if (line == 0 && file == previousFile)
            line = previousLine;
        runHasRows = true;
        runLowest = std::min(runLowest, address);
        runHighest = std::max(runHighest, address);
        previousFile = file;
        previousLine = line;
        if (!take(LineTableRow{address, kept++, file, line, record.column, (record.flags & ELF_LINE_IS_STMT) != 0}))
            break;
    }
    flushRun();
}
} // namespace

void BuildLineTable()
{
    const size_t capacity = static_cast<size_t>(std::min<U64>(ELF_GetNumSrcLines(), 1u << 24));
    Db().LineAddrList.clear();
    Db().LineAddrList.reserve(static_cast<qsizetype>(capacity));
    dwarf::huge_advise(Db().LineAddrList.constData(), capacity * sizeof(U64));
    Db().LinesByAddr.clear();
    Db().LinesByFileLine.clear();
    LineTableByAddr byAddr;
    LineTableByLine byLine;
    // Reader rows mostly come in ascending addresses: then each address's
    // rows are handled as the address changes, without keeping every row.
    // Otherwise the rows are read again, sorted and then handled.
    std::vector<LineTableRow> group;
    bool ascending = true;
    reserveTable(byAddr, capacity);
    reserveTable(byLine, capacity);
    readLineRows([&](const LineTableRow& row) {
        if (!group.empty() && row.address != group.front().address) {
            if (row.address < group.front().address) {
                ascending = false;
                return false;
            }
            addAddressRows(group.data(), group.data() + group.size(), byAddr, byLine);
            group.clear();
        }
        group.push_back(row);
        return true;
    });
    if (ascending && !group.empty())
        addAddressRows(group.data(), group.data() + group.size(), byAddr, byLine);
    if (!ascending) {
        Db().LineAddrList.clear();
        byAddr.clear();
        byLine.clear();
        std::vector<LineTableRow> rows;
        rows.reserve(capacity);
        readLineRows([&rows](const LineTableRow& row) {
            rows.push_back(row);
            return true;
        });
        std::sort(rows.begin(), rows.end(), [](const LineTableRow& a, const LineTableRow& b) {
            return a.address != b.address ? a.address < b.address : a.order < b.order;
        });
        for (size_t i = 0; i < rows.size();) {
            size_t end = i + 1;
            while (end < rows.size() && rows[end].address == rows[i].address)
                ++end;
            addAddressRows(rows.data() + i, rows.data() + end, byAddr, byLine);
            i = end;
        }
    }
    Db().LinesByAddr.AssignSorted(std::move(byAddr));
    // By (file id, line) as one number, then latest row first.
    std::sort(byLine.begin(), byLine.end(), [](const auto& a, const auto& b) {
        const U64 ka = U64(a.key.fileId) << 32 | a.key.line;
        const U64 kb = U64(b.key.fileId) << 32 | b.key.line;
        return ka != kb ? ka < kb : (a.value.fourth & ~kNonStatementMark) > (b.value.fourth & ~kNonStatementMark);
    });
    for (auto& entry : byLine)
        entry.value.fourth = (entry.value.fourth & kNonStatementMark) != 0 ? LINE_ENTRY_NOT_STATEMENT : 0;
    Db().LinesByFileLine.AssignSorted(std::move(byLine));
}

CSrcLoc FirstLineRowAt(U64 address)
{
    const CSrcLoc* row = Db().LinesByAddr.First(address);
    return row ? *row : CSrcLoc{};
}

U64 LowestLineAddrOf(SourceFileId file, U32 line)
{
    U64 lowest = U64_ALL_ONES;
    Db().LinesByFileLine.ForEach(LineKey{file, line}, [&lowest](const LineAddrEntry& e) {
        lowest = std::min(lowest, e.address);
        return true;
    });
    return lowest;
}

void ClearLineTables()
{
    Db().LineAddrList = QVector<U64>();
    Db().LinesByAddr.clear();
    Db().LinesByFileLine.clear();
    Db().FileFirstLineAddr.clear();
    Db().FileLastLineAddr.clear();
}
