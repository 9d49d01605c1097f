// The line table: line records of the reader keyed by address and by
// (file, line).
#include "debuginfo/symbollayer/LineTable.h"

#include "debuginfo/ElfRelocation.h"
#include "debuginfo/ElfSourceLines.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SourceFiles.h"

#include <QSet>

#include <algorithm>


namespace {
constexpr U64 LineTableAllOnes = ~U64(0);
}

namespace {
bool LineHasAddress(SourceFileId file, U32 line, U64 address)
{
    const LineKey key{file, line};
    for (auto it = Db().LinesByFileLine.constFind(key); it != Db().LinesByFileLine.cend() && it.key() == key; ++it) {
        if (it->address == address)
            return true;
    }
    return false;
}
} // namespace

void BuildLineTable()
{
    const U64 count = ELF_GetNumSrcLines();
    Db().LineAddrList.clear();
    Db().LineAddrList.reserve(static_cast<qsizetype>(std::min<U64>(count, 1u << 24)));
    Db().DroppedLineCount = 0;
    // The tables are sized for the rows up front: no rehash while they
    // fill, and the (file, line) side, whose keys of one file lie in
    // neighbouring buckets, stays sparse enough for short probes.
    const qsizetype rows = static_cast<qsizetype>(std::min<U64>(count, 1u << 24));
    Db().LinesByAddr.reserve(rows);
    Db().LinesByFileLine.reserve(rows);
    SourceFileId previousFile = 0;
    U32 previousLine = 0;
    QSet<U64> statementRows; // addresses whose kept row is a statement
    statementRows.reserve(rows);
    // Rows come in runs of one file: its name text is the same pointer
    // through the run, so the file id and the address bounds are kept for
    // the run and written to the tables when it ends.
    const char* runName = nullptr;
    SourceFileId runFile = 0;
    U64 runLowest = LineTableAllOnes;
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
        runLowest = LineTableAllOnes;
        runHighest = 0;
    };
    for (U64 n = 0; n < count; ++n) {
        ElfSrcLine record;
        if (ELF_GetSrcLine(Db().ProgramFile, n, &record) != 0)
            continue;
        // The end of a relocation range counts too: a line record may sit
        // exactly at the end of the code it belongs to.
        const U64 address = ELF_RelocateAddr(record.address, true, true);
        if (address == LineTableAllOnes || address < Db().ElfFunctionAddrMin) {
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
        const bool statement = (record.flags & ELF_LINE_IS_STMT) != 0;
        const auto known = Db().LinesByAddr.find(address);
        if (known != Db().LinesByAddr.end()) {
            // Of several rows at one address the compiler means the last
            // (the earlier ones belong to code that turned out empty, such
            // as the lines of a function's opening), so it replaces the row;
            // a statement row is not replaced by a later non-statement one,
            // which only marks where the code came from. A line
            // whose row shares the address still starts there: without it
            // such a line loses its lowest address, or every address.
            if (statement || !statementRows.contains(address)) {
                *known = CSrcLoc{file, line, record.column, 0};
                if (statement)
                    statementRows.insert(address);
            }
            if (!LineHasAddress(file, line, address))
                Db().LinesByFileLine.insert(LineKey{file, line}, LineAddrEntry{record.column, 0, address});
        } else {
            if (statement)
                statementRows.insert(address);
            Db().LineAddrList.append(address);
            Db().LinesByAddr.insert(address, CSrcLoc{file, line, record.column, 0});
            Db().LinesByFileLine.insert(LineKey{file, line}, LineAddrEntry{record.column, 0, address});
        }
        runHasRows = true;
        runLowest = std::min(runLowest, address);
        runHighest = std::max(runHighest, address);
        previousFile = file;
        previousLine = line;
    }
    flushRun();
    std::sort(Db().LineAddrList.begin(), Db().LineAddrList.end());
}

CSrcLoc FirstLineRowAt(U64 address)
{
    const auto it = Db().LinesByAddr.constFind(address);
    return it == Db().LinesByAddr.cend() ? CSrcLoc{} : *it;
}

U64 LowestLineAddrOf(SourceFileId file, U32 line)
{
    U64 lowest = LineTableAllOnes;
    const LineKey key{file, line};
    for (auto it = Db().LinesByFileLine.constFind(key); it != Db().LinesByFileLine.cend() && it.key() == key; ++it)
        lowest = std::min(lowest, it->address);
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
