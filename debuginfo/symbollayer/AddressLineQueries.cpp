// Address and source-line queries over the line table and the function
// range tree.
#include "debuginfo/symbollayer/AddressLineQueries.h"

#include "debuginfo/ElfSymbolQueries.h"
#include "debuginfo/symbollayer/CodePieces.h"
#include "debuginfo/symbollayer/LineProbes.h"
#include "debuginfo/symbollayer/LineTable.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SymbolIndexes.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/AllOnes.h"
#include "target/CoreModule.h"
#include "target/CorePluginHost.h"

#include <algorithm>

namespace {
constexpr U64 NextLineSearchLines = 1000;
// Counted from the queried address itself, not from its aligned start, and exclusive.
constexpr U64 LineEndSearchBytes = 1000;
constexpr U64 LineInstSearchBytes = 256;
constexpr int MappingSymbolTextSize = 64;

// The core's instruction alignment; 1 while no core is described, so that
// walks still advance.
U64 InstAlignment()
{
    const U64 a = Core::GetInstAlignment();
    return a == 0 ? 1 : a;
}

// Works by remainder, so the alignment need not be a power of two, but it must not be 0, which
// InstAlignment rules out. 0x1003 with alignment 4 gives 0x1000.
U64 AlignDown(U64 address, U64 alignment)
{
    return address - address % alignment;
}

// An unsigned sum that wraps comes out smaller than a. Clamping it keeps a search limit near the
// top of the address space above its start, where a wrapped limit would end the search at once.
U64 SaturatedAdd(U64 a, U64 b)
{
    return a + b < a ? U64_ALL_ONES : a + b;
}

// Columns are ignored, so two statements on one line count as the same line.
bool SameLine(const CSrcLoc& a, const CSrcLoc& b)
{
    return a.fileId == b.fileId && a.line == b.line;
}

// The file's lines with code, ascending: one pass over the by-line index
// serves every file, rebuilt when the index has changed size.
const QVector<U32>& CodeLinesOf(SourceFileId file)
{
    // Comes before the size comparison, so that rows added here show up as a changed size and
    // trigger the rebuild.
    EnsureLinesOfFile(file);
    if (Db().CodeLinesByFileRows != Db().LinesByFileLine.size()) {
        Db().CodeLinesByFile.clear();
        for (const auto& entry : Db().LinesByFileLine.Entries())
            Db().CodeLinesByFile[entry.key.fileId].append(entry.key.line);
        // A line has one index entry per address, hence the duplicates. GetNextSourceLine and
        // GetPrevSourceLine binary-search these lists, so they must stay ascending.
        for (QVector<U32>& lines : Db().CodeLinesByFile) {
            std::sort(lines.begin(), lines.end());
            lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
        }
        Db().CodeLinesByFileRows = Db().LinesByFileLine.size();
    }
    // The function returns a reference, so a file without code needs an empty list that outlives
    // the call. Other results point into CodeLinesByFile, which the next rebuild clears, so
    // callers use them under the lock and do not keep them.
    static const QVector<U32> none;
    const auto it = Db().CodeLinesByFile.constFind(file);
    return it == Db().CodeLinesByFile.cend() ? none : *it;
}

bool HasLineAddrs(SourceFileId file, U32 line)
{
    EnsureLinesOfFile(file);
    return Db().LinesByFileLine.contains(LineKey{file, line});
}

void SortRows(QList<CSrcLoc>& rows)
{
    // The sort is stable: rows equal in line, column and file keep the order in which the table
    // gave them.
    std::stable_sort(rows.begin(), rows.end(), [](const CSrcLoc& a, const CSrcLoc& b) {
        if (a.line != b.line)
            return a.line < b.line;
        if (a.column != b.column)
            return a.column < b.column;
        return a.fileId < b.fileId;
    });
}
} // namespace

// ---------------------------------------------------------------- by address

CSrcLoc GetLineInfoAtAddr(U64 address)
{
    // The queries here call one another with SymbolLayerMutex already held (GetSourceLineEndAddr
    // calls GetSourceLocOfAddr, for one), so the mutex has to allow relocking by the same thread.
    QMutexLocker lock(&SymbolLayerMutex);
    return FirstLineRowAt(address);
}

// Looks only at rows recorded for exactly this address. Unlike GetSourceLocAtAddr it does not fall
// back to the line that covers the address, and gives a default location instead.
CSrcLoc GetLastSourceLocAtAddr(U64 address)
{
    QMutexLocker lock(&SymbolLayerMutex);
    EnsureLinesAt(address);
    const QList<CSrcLoc> rows = Db().LinesByAddr.values(address);
    return rows.isEmpty() ? CSrcLoc{} : rows.last();
}

QList<CSrcLoc> GetSourceLocsAtAddr(U64 address)
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (address == U64_ALL_ONES || LineTableIsEmpty(address))
        return {};
    // Rows recorded at the address itself win; the covering line's rows are asked for only when
    // there are none.
    QList<CSrcLoc> rows = Db().LinesByAddr.values(address);
    if (rows.isEmpty())
        rows = GetSourceLocsNearAddr(address);
    if (rows.size() >= 2)
        SortRows(rows);
    return rows;
}

CSrcLoc GetSourceLocAtAddr(U64 address)
{
    // The innermost location: the line record's own row, which inside
    // inlined code is the inlined body's line (often in a header), not one
    // of the call sites that cover the address. Outer frames take their
    // call site's row from GetSourceLocsAtAddr or the expansion.
    QMutexLocker lock(&SymbolLayerMutex);
    if (address == U64_ALL_ONES || LineTableIsEmpty(address))
        return {};
    U64 at = address;
    // An address inside a line has no rows of its own. The near lookup decides whether a line
    // covers it at all, and only then are the rows of the preceding line start read: with rows at
    // 0x1000 and a covered query at 0x1004, the answer comes from 0x1000.
    if (!HasLineRowsAt(address)) {
        if (GetSourceLocsNearAddr(address).isEmpty())
            return {};
        at = LineStartBefore(address);
    }
    EnsureLinesAt(at);
    const QList<CSrcLoc> rows = Db().LinesByAddr.values(at);
    return rows.isEmpty() ? CSrcLoc{} : rows.last();
}

CSrcLoc GetSourceLocOfAddr(U64 address)
{
    return GetSourceLocAtAddr(address);
}

SourceFileId GetSourceFileOfAddr(U64 address)
{
    QMutexLocker lock(&SymbolLayerMutex);
    return SourceFileOfAddr(address);
}

bool IsSourceLineAddr(U64 address)
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (address == U64_ALL_ONES || LineTableIsEmpty(address))
        return false;
    return HasLineRowsAt(address) || !GetSourceLocsNearAddr(address).isEmpty();
}

bool IsLineStartAddr(U64 address)
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (!HasLineRowsAt(address))
        return false;
    const CSrcLoc first = FirstLineRowAt(address);
    EnsureLinesOfFile(first.fileId);
    // With a single index entry for the line, no earlier address can belong to it, so the
    // neighbour need not be read.
    if (Db().LinesByFileLine.count(LineKey{first.fileId, first.line}) == 1)
        return true;
    const U64 previous = LineStartBefore(address);
    if (previous == U64_ALL_ONES)
        return true;
    EnsureLinesAt(previous);
    const QList<CSrcLoc> rows = Db().LinesByAddr.values(previous);
    return std::none_of(rows.cbegin(), rows.cend(), [&first](const CSrcLoc& row) { return SameLine(row, first); });
}

bool RangeHasSourceLines(const CAddrRange& range)
{
    QMutexLocker lock(&SymbolLayerMutex);
    return IsSourceLineAddr(range.start) || FindLineStartAfter(range.start) < range.End();
}

U64 FindLineStartBefore(U64 address)
{
    QMutexLocker lock(&SymbolLayerMutex);
    return LineStartBefore(address);
}

U64 FindLineStartAfter(U64 address)
{
    QMutexLocker lock(&SymbolLayerMutex);
    return LineStartAfter(address);
}

int GetSourceLineEndAddr(U64 address, U64* end)
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (!end || address == U64_ALL_ONES || LineTableIsEmpty(address))
        return -1;
    const CSrcLoc current = GetSourceLocOfAddr(address);
    const U64 alignment = InstAlignment();
    const U64 limit = std::min(SaturatedAdd(address, LineEndSearchBytes), Db().ElfFunctionAddrMax);
    // Every address with rows is in the sorted address list: walk those
    // from the aligned start rather than probing each aligned address.
    const U64 first = AlignDown(address, alignment);
    EnsureLinesIn(first, limit);
    const QVector<U64>& addresses = Db().LineAddrList;
    for (auto it = std::lower_bound(addresses.cbegin(), addresses.cend(), first); it != addresses.cend() && *it < limit;
         ++it) {
        // Rows off the instruction grid cannot end the line: with alignment 4 and a start of
        // 0x1000, a row at 0x1006 is passed over.
        if ((*it - first) % alignment != 0)
            continue;
        const CSrcLoc* row = Db().LinesByAddr.First(*it);
        if (row && row->IsValid() && !SameLine(*row, current)) {
            *end = *it;
            return 0;
        }
    }
    return -1;
}

ELF_SYM_HANDLE GetFunctionAtAddr(U64 address, bool outermost)
{
    QMutexLocker lock(&SymbolLayerMutex);
    return FunctionAtAddr(address, outermost);
}

ELF_SYM_HANDLE FindElfSymbolByAddr(U64 address)
{
    QMutexLocker lock(&SymbolLayerMutex);
    const SymbolHandleList found = FindElfSymbolsAtAddr(address);
    return found.isEmpty() ? 0 : found.first();
}

QString GetMappingSymbolText(U64 address, bool onlyAtStart)
{
    QMutexLocker lock(&SymbolLayerMutex);
    U64 itemAddress = 0;
    const char* name = nullptr;
    const CORE_PLUGIN_API& api = Core::GetPluginApi();
    // The classifier is an optional entry of the core plugin, so it is tested before use. Without
    // it, or without a mapping item for the address, the text is empty.
    if (!Core::GetMappingItem(address, &itemAddress, &name) || !api.ClassifyMappingSymbol)
        return {};
    if (onlyAtStart && address != itemAddress)
        return {};
    char buffer[MappingSymbolTextSize] = {};
    uint8_t kind = 0;
    api.ClassifyMappingSymbol(name, &kind, buffer, sizeof buffer);
    // Ends the text even if the plugin filled the whole buffer, since fromLatin1 reads up to the
    // terminator.
    buffer[sizeof buffer - 1] = '\0';
    return QString::fromLatin1(buffer);
}

// ---------------------------------------------------------------- by source line

QList<U64> GetSourceLineAddrs(const CSrcLoc& loc)
{
    QMutexLocker lock(&SymbolLayerMutex);
    EnsureLinesOfFile(loc.fileId);
    QList<U64> addresses;
    Db().LinesByFileLine.ForEach(LineKey{loc.fileId, loc.line}, [&addresses](const LineAddrEntry& e) {
        addresses.append(e.address);
        return true;
    });
    // One address can appear in several entries of the line. Sorting brings the repeats together
    // for unique, and GetSourceLineAllInstAddrs relies on the ascending order when it subtracts
    // neighbours.
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    return addresses;
}

QList<U64> GetSourceLineStmtAddrs(const CSrcLoc& loc)
{
    QMutexLocker lock(&SymbolLayerMutex);
    EnsureLinesOfFile(loc.fileId);
    QList<U64> addresses;
    Db().LinesByFileLine.ForEach(LineKey{loc.fileId, loc.line}, [&addresses](const LineAddrEntry& e) {
        // The filter works per entry, so an address stays in the list if at least one of its
        // entries for this line is not marked so.
        if (e.fourth != LINE_ENTRY_NOT_STATEMENT)
            addresses.append(e.address);
        return true;
    });
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    return addresses;
}

// Gives U64_ALL_ONES for a line without code; callers test for that before using the address.
U64 GetSourceLineAddr(const CSrcLoc& loc)
{
    QMutexLocker lock(&SymbolLayerMutex);
    return LowestLineAddrOf(loc.fileId, loc.line);
}

CSrcLoc GetNextSourceLine(const CSrcLoc& loc)
{
    QMutexLocker lock(&SymbolLayerMutex);
    const QVector<U32>& lines = CodeLinesOf(loc.fileId);
    const auto next = std::upper_bound(lines.cbegin(), lines.cend(), loc.line);
    // Widened to 64 bits before adding, so that a line number near the top of U32 does not wrap
    // and hide a valid next line.
    if (next == lines.cend() || U64(*next) > U64(loc.line) + NextLineSearchLines)
        return {};
    return CSrcLoc{loc.fileId, *next, 0, 0};
}

CSrcLoc GetPrevSourceLine(const CSrcLoc& loc)
{
    QMutexLocker lock(&SymbolLayerMutex);
    const QVector<U32>& lines = CodeLinesOf(loc.fileId);
    const auto at = std::lower_bound(lines.cbegin(), lines.cend(), loc.line);
    if (at == lines.cbegin())
        return {};
    return CSrcLoc{loc.fileId, *(at - 1), 0, 0};
}

// False when the line shares even one address with the next line that has code. A line with no
// such successor within the search distance counts as distinct.
bool IsLineCodeDistinct(const CSrcLoc& loc)
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (!loc.IsValid() || !HasLineAddrs(loc.fileId, loc.line))
        return false;
    const CSrcLoc next = GetNextSourceLine(loc);
    if (!next.IsValid())
        return true;
    const QList<U64> mine = GetSourceLineAddrs(loc);
    const QList<U64> theirs = GetSourceLineAddrs(next);
    return std::none_of(mine.cbegin(), mine.cend(), [&theirs](U64 a) { return theirs.contains(a); });
}

// Gathers one contiguous run of the line's instructions. Grid addresses where no instruction
// starts are stepped over, while the first instruction of another line ends the run. With
// alignment 2, instructions of the line at 0x1000 and 0x1004 and a foreign one at 0x1006, 0x1002
// is skipped and the result is 0x1000, 0x1004.
QList<U64> CollectLineInstAddrs(const CSrcLoc& loc, U64 start)
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (start == U64_ALL_ONES || !IsCorePluginLoaded())
        return {};
    const U64 alignment = InstAlignment();
    const U64 limit = SaturatedAdd(start, LineInstSearchBytes);
    QList<U64> addresses;
    for (U64 a = AlignDown(start, alignment); a < limit; a += alignment) {
        if (Core::IsInstructionAt(a)) {
            const QList<CSrcLoc> rows = GetSourceLocsNearAddr(a);
            const bool ofLine =
                std::any_of(rows.cbegin(), rows.cend(), [&loc](const CSrcLoc& row) { return SameLine(row, loc); });
            if (!ofLine)
                break;
            addresses.append(a);
        }
        // The limit may be saturated at U64_ALL_ONES. Near the top a would then wrap to a low
        // address, still below the limit, and the loop would go on from there.
        if (a + alignment < a)
            break;
    }
    return addresses;
}

// Covers only the run at the line's lowest address; GetSourceLineAllInstAddrs also visits the
// later ones.
QList<U64> GetSourceLineInstAddrs(const CSrcLoc& loc)
{
    QMutexLocker lock(&SymbolLayerMutex);
    const U64 start = GetSourceLineAddr(loc);
    return start == U64_ALL_ONES ? QList<U64>() : CollectLineInstAddrs(loc, start);
}

QList<U64> GetSourceLineAllInstAddrs(const CSrcLoc& loc)
{
    QMutexLocker lock(&SymbolLayerMutex);
    const QList<U64> starts = GetSourceLineAddrs(loc);
    const U64 maxLength = Core::GetMaxInstLength();
    QList<U64> result;
    QList<U64> lastBlock;
    for (qsizetype i = 0; i < starts.size(); ++i) {
        const U64 a = starts.at(i);
        // Skips a start that merely continues the code before it. With a maximum length of 4 and
        // starts 0x1000, 0x1004 and 0x1020, 0x1004 is skipped for its gap of 4, and 0x1020 opens a
        // new block unless the first block already reached it. The gap is measured to the
        // preceding start even if that one was skipped.
        if ((i > 0 && a - starts.at(i - 1) <= maxLength) || lastBlock.contains(a))
            continue;
        QList<U64> block = CollectLineInstAddrs(loc, a);
        // Only the final address is checked, and it is dropped if it classifies as data.
        if (!block.isEmpty() && ClassifyCodeAddr(block.last()) == CODE_ADDR_DATA)
            block.removeLast();
        result += block;
        lastBlock = block;
    }
    return result;
}

ELF_SYM_HANDLE GetFunctionAtSourceLoc(const CSrcLoc& loc)
{
    QMutexLocker lock(&SymbolLayerMutex);
    CSrcLoc line = loc;
    // A line without code, such as a comment or a blank, is answered for the nearest earlier line
    // that has some.
    if (!HasLineAddrs(line.fileId, line.line))
        line = GetPrevSourceLine(line);
    const U64 address = GetSourceLineAddr(line);
    return address == U64_ALL_ONES ? 0 : GetFunctionAtAddr(address, false);
}

SymbolHandleList GetSymbolsAtSourceLine(const CSrcLoc& loc)
{
    QMutexLocker lock(&SymbolLayerMutex);
    return CollectSymbolsBeforeLine(loc);
}

std::pair<CSrcLoc, CSrcLoc> GetFunctionSourceSpan(ELF_SYM_HANDLE handle)
{
    QMutexLocker lock(&SymbolLayerMutex);
    if (!IsFunctionSym(handle))
        return {};
    const CAddrRange range = GetSymAddrRange(handle);
    CSrcLoc start = GetSymbolDeclLoc(handle);
    // Without a declaration location the span begins at the function's first address that has a
    // line, which may lie after range.start.
    if (!start.IsValid())
        start = GetSourceLocOfAddr(IsSourceLineAddr(range.start) ? range.start : FindLineStartAfter(range.start));
    if (!start.IsValid())
        return {};
    const U64 g = FindLineStartBefore(range.End());
    U64 p = FindLineStartBefore(g);
    if (GetSourceLocAtAddr(g).line >= GetSourceLocAtAddr(p).line)
        p = g;
    // No line start was found to close the span, so it shrinks to the start location alone.
    if (p == U64_ALL_ONES)
        return {start, start};
    const CSrcLoc last = GetSourceLocAtAddr(p);
    return {start, CSrcLoc{start.fileId, last.line, last.column, last.fourth}};
}
