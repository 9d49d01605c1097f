// The line table: line records of the reader keyed by address and by
// (file, line), read unit by unit as queries need them.
#include "debuginfo/symbollayer/LineTable.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"

#include "debuginfo/DwarfConstants.h"
#include "debuginfo/ElfRelocation.h"
#include "debuginfo/ElfSourceLines.h"
#include "debuginfo/ElfSymbolQueries.h"
#include "debuginfo/EntryStore.h"
#include "debuginfo/HugePageMemory.h"
#include "debuginfo/SymbolHandle.h"
#include "debuginfo/UnitWalk.h"
#include "debuginfo/symbollayer/InlineExpansions.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SourceFiles.h"
#include "foundation/AllOnes.h"

#include <algorithm>
#include <numeric>

namespace {
// One kept reader row, with the unit it came from and its place there.
struct LineTableRow {
    U64 address;
    U32 unit;
    U32 index;
    SourceFileId file;
    U32 line;
    U32 column;
    bool statement;
};

constexpr U32 NoGroup = ~U32(0);

bool inReaderOrder(const LineTableRow& a, const LineTableRow& b)
{
    return a.unit != b.unit ? a.unit < b.unit : a.index < b.index;
}

using LineTableByAddr = std::vector<SortedMultiMap<U64, CSrcLoc>::Entry>;
using LineTableByLine = std::vector<SortedMultiMap<LineKey, LineAddrEntry>::Entry>;

// The tables are megabytes written once, right after they are reserved: in
// huge pages they fault once per 2 MiB instead of once per 4 KiB.
template <typename T>
void reserveTable(std::vector<T>& table, size_t count)
{
    table.reserve(count);
    dwarf::huge_advise(table.data(), table.capacity() * sizeof(T));
}

// What one address's rows (in reader order) give the tables.
struct AddressRows {
    std::vector<U64>* addresses;
    LineTableByAddr* byAddr;
    LineTableByLine* byLine;
};

void addAddressRows(const LineTableRow* first, const LineTableRow* end, const AddressRows& out)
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
    if (out.addresses)
        out.addresses->push_back(first->address);
    out.byAddr->push_back({first->address, CSrcLoc{kept->file, kept->line, kept->column, 0}});
    // A line whose row shares the address still starts there (without it
    // such a line loses its lowest address, or every address): each (file,
    // line) once, with the column of its first row.
    // A line with no statement row at the address is marked, so that
    // breakpoints can keep to the statement rows.
    const auto add = [&out, first, end](const LineTableRow& r) {
        const bool statement = std::any_of(first, end, [&r](const LineTableRow& other) {
            return other.file == r.file && other.line == r.line && other.statement;
        });
        out.byLine->push_back(
            {LineKey{r.file, r.line}, LineAddrEntry{r.column, statement ? 0u : LINE_ENTRY_NOT_STATEMENT, r.address}});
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

// Reads the kept rows of one unit in reader order and hands each to
// take(row), which returns false to stop. A first reading of the unit
// (account set) also counts the dropped rows, widens the file bounds and
// registers the files the rows name.
template <typename Take>
bool readUnitRows(U32 unit, bool account, Take take)
{
    ElfFile* const file = Db().ProgramFile;
    const U64 count = ELF_GetCompileUnitSrcLineCount(file, unit);
    SourceFileId previousFile = 0;
    U32 previousLine = 0;
    U32 index = 0;
    // Rows come in runs of one file: its name text is the same pointer
    // through the run, so the file id and the address bounds are kept for
    // the run and written to the tables when it ends.
    const char* runName = nullptr;
    SourceFileId runFile = 0;
    U64 runLowest = U64_ALL_ONES;
    U64 runHighest = 0;
    bool runHasRows = false;
    const auto flushRun = [&]() {
        if (!runHasRows || !account)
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
    bool going = true;
    for (U64 n = 0; n < count && going;) {
        const U64 held = ELF_GetCompileUnitSrcLines(file, unit, n, records, std::min(Batch, count - n));
        if (held == 0)
            break;
        for (U64 k = 0; k < held && going; ++k, ++index) {
            const ElfSrcLine& record = records[k];
            // The end of a relocation range counts too: a line record may
            // sit exactly at the end of the code it belongs to.
            const U64 address = ELF_RelocateAddr(record.address, true, true);
            if (address == U64_ALL_ONES || address < Db().LineAddrMin) {
                if (account)
                    ++Db().DroppedLineCount;
                continue;
            }
            if (record.fileName != runName || !runName) {
                if (account)
                    RegisterSourceFile(record.fileName);
                const SourceFileId id = FileIdOfPath(record.fileName);
                if (id != runFile)
                    flushRun();
                runName = record.fileName;
                runFile = id;
            }
            const SourceFileId fileId = runFile;
            U32 line = record.line;
            if (line == 0 && fileId == previousFile)
                line = previousLine;
            runHasRows = true;
            runLowest = std::min(runLowest, address);
            runHighest = std::max(runHighest, address);
            previousFile = fileId;
            previousLine = line;
            going = take(LineTableRow{address, unit, index, fileId, line, record.column,
                                      (record.flags & ELF_LINE_IS_STMT) != 0});
        }
        n += held;
    }
    flushRun();
    return going;
}

// The groups whose code holds the address (spans' ends included).
template <typename Visit>
void forGroupsAt(U64 address, Visit visit)
{
    const LineTableUnits& u = Db().LineUnits;
    auto it = std::upper_bound(u.spans.begin(), u.spans.end(), address,
                               [](U64 a, const LineTableUnits::Span& s) { return a < s.start; });
    for (size_t i = static_cast<size_t>(it - u.spans.begin()); i-- > 0 && u.lastUpTo[i] >= address;) {
        if (u.spans[i].last >= address)
            visit(u.spans[i]);
    }
}

// The spans with code in [from, to), nearest to "to" first.
template <typename Visit>
void forSpansIn(U64 from, U64 to, Visit visit)
{
    const LineTableUnits& u = Db().LineUnits;
    if (to <= from)
        return;
    auto it = std::lower_bound(u.spans.begin(), u.spans.end(), to,
                               [](const LineTableUnits::Span& s, U64 a) { return s.start < a; });
    for (size_t i = static_cast<size_t>(it - u.spans.begin()); i-- > 0 && u.lastUpTo[i] >= from;) {
        if (u.spans[i].last >= from)
            visit(u.spans[i]);
    }
}

void readGroups(std::vector<U32> groups);

// The rows at the address of the units of groups read before the present
// pass, in reader order.
std::vector<LineTableRow> earlierRowsAt(U64 address, const std::vector<bool>& readBefore)
{
    std::vector<U32> units;
    const auto addGroup = [&units, &readBefore](U32 group) {
        if (group < readBefore.size() && readBefore[group]) {
            const std::vector<U32>& of = Db().LineUnits.groupUnits[group];
            units.insert(units.end(), of.begin(), of.end());
        }
    };
    forGroupsAt(address, [&addGroup](const LineTableUnits::Span& s) { addGroup(s.group); });
    addGroup(Db().LineUnits.unplacedGroup);
    for (auto it = Db().LineUnits.strayGroups.constFind(address);
         it != Db().LineUnits.strayGroups.cend() && it.key() == address; ++it)
        addGroup(it.value());
    std::sort(units.begin(), units.end());
    units.erase(std::unique(units.begin(), units.end()), units.end());
    std::vector<LineTableRow> rows;
    for (const U32 unit : units) {
        readUnitRows(unit, false, [&rows, address](const LineTableRow& row) {
            if (row.address == address)
                rows.push_back(row);
            return true;
        });
    }
    return rows;
}

// Rows of this pass at an address that earlier passes have rows at too
// (stray rows of one unit inside another's code): the address's entries are
// made again from all its rows in reader order.
void mergeSharedAddress(const std::vector<LineTableRow>& now, const std::vector<bool>& readBefore)
{
    const U64 address = now.front().address;
    std::vector<LineTableRow> earlier = earlierRowsAt(address, readBefore);
    LineTableByAddr oldByAddr, newByAddr;
    LineTableByLine oldByLine, newByLine;
    if (!earlier.empty())
        addAddressRows(earlier.data(), earlier.data() + earlier.size(), {nullptr, &oldByAddr, &oldByLine});
    std::vector<LineTableRow> all = earlier;
    all.insert(all.end(), now.begin(), now.end());
    std::sort(all.begin(), all.end(), inReaderOrder);
    all.erase(std::unique(all.begin(), all.end(),
                          [](const LineTableRow& a, const LineTableRow& b) { return !inReaderOrder(a, b) && !inReaderOrder(b, a); }),
              all.end());
    addAddressRows(all.data(), all.data() + all.size(), {nullptr, &newByAddr, &newByLine});
    Db().LinesByAddr.ReplaceOldest(address, newByAddr.front().value);
    for (const auto& entry : oldByLine)
        Db().LinesByFileLine.RemoveOne(entry.key, entry.value);
    for (const auto& entry : newByLine)
        Db().LinesByFileLine.insert(entry.key, entry.value);
    Db().LinesByFileLine.Seal();
}

// Notes the groups of rows at one address that lie outside their group's
// code (the unplaced group has none: it is read before every probe).
void noteStrays(LineTableUnits& u, const LineTableRow* first, const LineTableRow* end)
{
    const U64 address = first->address;
    for (const LineTableRow* row = first; row != end; ++row) {
        const U32 group = row->unit < u.unitGroup.size() ? u.unitGroup[row->unit] : NoGroup;
        if (group == NoGroup || group == u.unplacedGroup)
            continue;
        bool inside = false;
        forGroupsAt(address, [&inside, group](const LineTableUnits::Span& s) { inside = inside || s.group == group; });
        if (!inside && !u.strayGroups.contains(address, group))
            u.strayGroups.insert(address, group);
    }
}

// Adds the rows of the given units (read in reader order) to the tables.
void addUnitRows(const std::vector<U32>& units, const std::vector<bool>& readBefore)
{
    size_t rowCount = 0;
    for (const U32 unit : units)
        rowCount += static_cast<size_t>(ELF_GetCompileUnitSrcLineCount(Db().ProgramFile, unit));
    const size_t capacity = std::min<size_t>(rowCount, size_t(1) << 24);
    std::vector<U64> addresses;
    LineTableByAddr byAddr;
    LineTableByLine byLine;
    reserveTable(addresses, capacity);
    reserveTable(byAddr, capacity);
    reserveTable(byLine, capacity);
    std::vector<std::vector<LineTableRow>> shared;
    const AddressRows out{&addresses, &byAddr, &byLine};
    LineTableUnits& u = Db().LineUnits;
    const auto addGroup = [&](const LineTableRow* first, const LineTableRow* end) {
        noteStrays(u, first, end);
        if (Db().LinesByAddr.contains(first->address))
            shared.emplace_back(first, end);
        else
            addAddressRows(first, end, out);
    };
    // Reader rows mostly come in ascending addresses: then each address's
    // rows are handled as the address changes, without keeping every row.
    // Otherwise the rows are read again, sorted and then handled.
    std::vector<LineTableRow> group;
    bool ascending = true;
    for (const U32 unit : units) {
        const bool going = readUnitRows(unit, true, [&](const LineTableRow& row) {
            if (!ascending)
                return true; // only counting and registering now
            if (!group.empty() && row.address != group.front().address) {
                if (row.address < group.front().address) {
                    ascending = false;
                    return true;
                }
                addGroup(group.data(), group.data() + group.size());
                group.clear();
            }
            group.push_back(row);
            return true;
        });
        (void)going;
    }
    if (ascending && !group.empty())
        addGroup(group.data(), group.data() + group.size());
    if (!ascending) {
        addresses.clear();
        byAddr.clear();
        byLine.clear();
        shared.clear();
        std::vector<LineTableRow> rows;
        rows.reserve(capacity);
        for (const U32 unit : units) {
            readUnitRows(unit, false, [&rows](const LineTableRow& row) {
                rows.push_back(row);
                return true;
            });
        }
        std::sort(rows.begin(), rows.end(), [](const LineTableRow& a, const LineTableRow& b) {
            return a.address != b.address ? a.address < b.address : inReaderOrder(a, b);
        });
        for (size_t i = 0; i < rows.size();) {
            size_t end = i + 1;
            while (end < rows.size() && rows[end].address == rows[i].address)
                ++end;
            addGroup(rows.data() + i, rows.data() + end);
            i = end;
        }
    }
    // Each side is sorted and merged in: the new addresses are not held yet.
    if (Db().LineAddrList.isEmpty()) {
        Db().LineAddrList.reserve(static_cast<qsizetype>(addresses.size()));
        dwarf::huge_advise(Db().LineAddrList.constData(), addresses.size() * sizeof(U64));
    }
    const qsizetype middle = Db().LineAddrList.size();
    Db().LineAddrList.append(QVector<U64>(addresses.begin(), addresses.end()));
    std::inplace_merge(Db().LineAddrList.begin(), Db().LineAddrList.begin() + middle, Db().LineAddrList.end());
    Db().LinesByAddr.MergeSorted(std::move(byAddr));
    std::stable_sort(byLine.begin(), byLine.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    Db().LinesByFileLine.MergeSorted(std::move(byLine));
    for (const std::vector<LineTableRow>& rows : shared)
        mergeSharedAddress(rows, readBefore);
}

// Reads the groups not read yet among the given ones: their rows, then the
// call-site rows of their inline expansions.
void readGroups(std::vector<U32> groups)
{
    LineTableUnits& u = Db().LineUnits;
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    groups.erase(std::remove_if(groups.begin(), groups.end(), [&u](U32 g) { return g >= u.groupRead.size() || u.groupRead[g]; }),
                 groups.end());
    if (groups.empty())
        return;
    const std::vector<bool> readBefore = u.groupRead;
    // Marked first: the call-site positions below may ask the table again.
    std::vector<U32> units;
    for (const U32 g : groups) {
        u.groupRead[g] = true;
        --u.groupsLeft;
        units.insert(units.end(), u.groupUnits[g].begin(), u.groupUnits[g].end());
    }
    std::sort(units.begin(), units.end());
    addUnitRows(units, readBefore);
    // Queries' caches built over the smaller table are built again.
    Db().CodeLinesByFileRows = -1;
    Db().LineRangesOutsideFunctionsRows = -1;
    for (const U32 g : groups) {
        const std::vector<ELF_SYM_HANDLE> handles = std::move(Db().LineUnits.groupCallSites[g]);
        Db().LineUnits.groupCallSites[g].clear();
        for (const ELF_SYM_HANDLE h : handles)
            AddCallSiteRows(h, Db().LineUnits.callSiteLoc);
    }
    Db().LinesByAddr.Seal();
    Db().LinesByFileLine.Seal();
}

void readUnplaced()
{
    const LineTableUnits& u = Db().LineUnits;
    if (u.unplacedGroup < u.groupRead.size() && !u.groupRead[u.unplacedGroup])
        readGroups({u.unplacedGroup});
}

// The unit's code, from its address ranges; false when it has none known.
bool unitCode(U32 unit, std::vector<ElfAddrRange>& ranges)
{
    ElfFile* const file = Db().ProgramFile;
    const ELF_SYM_HANDLE handle = ELF_MakeDieHandle(file, ELF_GetCompileUnitDie(file, unit));
    if (handle == 0)
        return false;
    ranges.resize(64);
    for (;;) {
        const int found = ELF_GetSymAddrRanges(handle, static_cast<int>(ranges.size()), ranges.data());
        if (found <= 0)
            return false;
        if (static_cast<size_t>(found) < ranges.size()) {
            ranges.resize(static_cast<size_t>(found));
            break;
        }
        if (ranges.size() >= (size_t(1) << 20))
            return false;
        ranges.resize(ranges.size() * 4);
    }
    return true;
}

// Union-find over units, for the groups.
U32 findRoot(std::vector<U32>& parent, U32 x)
{
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}
} // namespace

void BuildLineTable()
{
    Db().LineAddrList.clear();
    Db().LinesByAddr.clear();
    Db().LinesByFileLine.clear();
    Db().DroppedLineCount = 0;
    LineTableUnits& u = Db().LineUnits;
    u = LineTableUnits{};
    ElfFile* const file = Db().ProgramFile;
    const U32 unitCount = static_cast<U32>(std::min<U64>(ELF_GetNumCompileUnits(file), 0xFFFFFFF0u));
    // Rows of a moved program relocate piece by piece: its units are read
    // as one group rather than placed by their recorded ranges.
    const bool placeUnits = !ELF_HasSymbolRelocations();
    const U64 lowest = Db().LineAddrMin;
    struct UnitSpan {
        U64 start;
        U64 last;
        U32 unit;
    };
    std::vector<UnitSpan> unitSpans;
    std::vector<bool> withRows(unitCount, false);
    std::vector<bool> placed(unitCount, false);
    std::vector<ElfAddrRange> ranges;
    for (U32 n = 0; n < unitCount; ++n) {
        DebugInfoEntry* root = ELF_GetCompileUnitDie(file, n);
        bool hasProgram = false;
        if (!root || (ELF_GetAttrUnsigned(root, DW_AT_stmt_list, &hasProgram), !hasProgram))
            continue;
        withRows[n] = true;
        if (!placeUnits || !unitCode(n, ranges))
            continue;
        for (const ElfAddrRange& r : ranges) {
            // Code below the lowest function or code label is code the
            // linker dropped (or start-up code without symbols): its rows are
            // few and are noted as strays when read, so that they place no
            // unit.
            if (r.end <= r.start || r.start < lowest || lowest == U64_ALL_ONES)
                continue;
            unitSpans.push_back({r.start, r.end - 1, n});
            placed[n] = true;
        }
    }
    std::sort(unitSpans.begin(), unitSpans.end(),
              [](const UnitSpan& a, const UnitSpan& b) { return a.start != b.start ? a.start < b.start : a.unit < b.unit; });
    // Units whose code overlaps share a group.
    std::vector<U32> parent(unitCount);
    std::iota(parent.begin(), parent.end(), 0u);
    U64 reach = 0;
    U32 reachUnit = 0;
    bool any = false;
    for (const UnitSpan& s : unitSpans) {
        if (any && s.start <= reach && s.unit != reachUnit)
            parent[findRoot(parent, s.unit)] = findRoot(parent, reachUnit);
        if (!any || s.last > reach) {
            reach = s.last;
            reachUnit = s.unit;
        }
        any = true;
    }
    std::vector<U32> groupOfRoot(unitCount, NoGroup);
    std::vector<U32> groupOfUnit(unitCount, NoGroup);
    for (U32 n = 0; n < unitCount; ++n) {
        if (!withRows[n])
            continue;
        U32 group;
        if (placed[n]) {
            const U32 root = findRoot(parent, n);
            if (groupOfRoot[root] == NoGroup) {
                groupOfRoot[root] = static_cast<U32>(u.groupUnits.size());
                u.groupUnits.emplace_back();
            }
            group = groupOfRoot[root];
        } else {
            if (u.unplacedGroup == NoGroup) {
                u.unplacedGroup = static_cast<U32>(u.groupUnits.size());
                u.groupUnits.emplace_back();
            }
            group = u.unplacedGroup;
        }
        u.groupUnits[group].push_back(n);
        groupOfUnit[n] = group;
        // The files the unit's line program names: a file's rows are among
        // its units' rows.
        const U64 files = ELF_GetCompileUnitFileCount(file, n);
        for (U64 j = 0; j < files; ++j) {
            std::vector<U32>& of = u.groupsByFile[FileIdOfPath(ELF_GetCompileUnitFileName(file, n, j))];
            if (of.empty() || of.back() != group)
                of.push_back(group);
        }
    }
    u.unitGroup = std::move(groupOfUnit);
    u.spans.reserve(unitSpans.size());
    u.lastUpTo.reserve(unitSpans.size());
    for (const UnitSpan& s : unitSpans) {
        u.spans.push_back({s.start, s.last, u.unitGroup[s.unit]});
        u.lastUpTo.push_back(u.lastUpTo.empty() ? s.last : std::max(u.lastUpTo.back(), s.last));
    }
    u.groupRead.assign(u.groupUnits.size(), false);
    u.groupCallSites.resize(u.groupUnits.size());
    u.groupsLeft = static_cast<U32>(u.groupUnits.size());
}

U64 LineCodeEndAt(U64 address)
{
    ElfFile* const file = Db().ProgramFile;
    const U64 fileAddress = ELF_UnrelocateAddr(address, 0);
    if (address == U64_ALL_ONES || fileAddress == U64_ALL_ONES)
        return U64_ALL_ONES;
    const LineTableUnits& u = Db().LineUnits;
    U64 end = U64_ALL_ONES;
    const auto look = [&](U32 group) {
        if (group >= u.groupUnits.size())
            return;
        for (const U32 unit : u.groupUnits[group])
            end = std::min(end, ELF_GetCompileUnitLineCodeEnd(file, unit, fileAddress));
    };
    forGroupsAt(address, [&look](const LineTableUnits::Span& s) { look(s.group); });
    look(u.unplacedGroup);
    if (end == U64_ALL_ONES)
        return end;
    return address + std::min(end - fileAddress, U64_ALL_ONES - address);
}

U32 CallSiteGroupAt(U64 start)
{
    U32 group = Db().LineUnits.unplacedGroup;
    forGroupsAt(start, [&group](const LineTableUnits::Span& s) { group = s.group; });
    return group;
}

void DeferCallSiteRows(ELF_SYM_HANDLE handle, U64 start)
{
    DeferCallSiteRowsIn(handle, CallSiteGroupAt(start));
}

void DeferCallSiteRowsIn(ELF_SYM_HANDLE handle, U32 group)
{
    LineTableUnits& u = Db().LineUnits;
    if (group >= u.groupCallSites.size())
        return; // no unit has code there, so no line row either
    if (u.groupRead[group])
        AddCallSiteRows(handle, u.callSiteLoc);
    else
        u.groupCallSites[group].push_back(handle);
}

void EnsureLinesAt(U64 address)
{
    if (Db().LineUnits.groupsLeft == 0)
        return;
    readUnplaced();
    std::vector<U32> groups;
    forGroupsAt(address, [&groups](const LineTableUnits::Span& s) {
        if (!Db().LineUnits.groupRead[s.group])
            groups.push_back(s.group);
    });
    readGroups(std::move(groups));
}

void EnsureLinesIn(U64 from, U64 to)
{
    if (Db().LineUnits.groupsLeft == 0)
        return;
    readUnplaced();
    std::vector<U32> groups;
    forSpansIn(from, to, [&groups](const LineTableUnits::Span& s) {
        if (!Db().LineUnits.groupRead[s.group])
            groups.push_back(s.group);
    });
    readGroups(std::move(groups));
}

void EnsureLinesOfFile(SourceFileId file)
{
    // Ids 0 and all ones are never handed to a file: no row has them.
    if (Db().LineUnits.groupsLeft == 0 || file == 0 || file == UnknownSourceFileId)
        return;
    readUnplaced();
    const auto it = Db().LineUnits.groupsByFile.constFind(file);
    // A file no line program names can still have rows (a program may
    // define files as it runs): then every unit is read.
    if (it == Db().LineUnits.groupsByFile.cend()) {
        EnsureAllLines();
        return;
    }
    readGroups(*it);
}

void EnsureAllLines()
{
    if (Db().LineUnits.groupsLeft == 0)
        return;
    std::vector<U32> groups(Db().LineUnits.groupUnits.size());
    std::iota(groups.begin(), groups.end(), 0u);
    readGroups(std::move(groups));
}

bool LineTableIsEmpty(U64 address)
{
    EnsureLinesAt(address);
    // While units are left, rows may still come: the probes that follow
    // find none where there are none, as an empty table answers.
    if (Db().LineUnits.groupsLeft != 0)
        return false;
    return Db().LinesByAddr.isEmpty();
}

bool ReadNearestLineGroup(U64 from, U64 to, bool upward)
{
    if (Db().LineUnits.groupsLeft == 0)
        return false;
    readUnplaced();
    U32 best = NoGroup;
    U64 bestAt = 0;
    forSpansIn(from, to, [&](const LineTableUnits::Span& s) {
        if (Db().LineUnits.groupRead[s.group])
            return;
        const U64 at = upward ? std::max(s.start, from) : std::min(s.last, to - 1);
        if (best == NoGroup || (upward ? at < bestAt : at > bestAt)) {
            best = s.group;
            bestAt = at;
        }
    });
    if (best == NoGroup)
        return false;
    readGroups({best});
    return true;
}

CSrcLoc FirstLineRowAt(U64 address)
{
    EnsureLinesAt(address);
    const CSrcLoc* row = Db().LinesByAddr.First(address);
    return row ? *row : CSrcLoc{};
}

U64 LowestLineAddrOf(SourceFileId file, U32 line)
{
    EnsureLinesOfFile(file);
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
    Db().LineUnits = LineTableUnits{};
}
