// The line table: line records of the reader keyed by address and by
// (file, line).
#include "debuginfo/symbollayer/LineTable.h"

#include "debuginfo/ElfRelocation.h"
#include "debuginfo/ElfSourceLines.h"
#include "debuginfo/symbollayer/SourceFiles.h"

#include <algorithm>

QVector<U64> LineAddrList;
QMultiHash<U64, CSrcLoc> LinesByAddr;
QMultiHash<LineKey, LineAddrEntry> LinesByFileLine;
QHash<SourceFileId, U64> FileFirstLineAddr;
QHash<SourceFileId, U64> FileLastLineAddr;

namespace {
constexpr U64 AllOnes = ~U64(0);
}

namespace {
bool LineHasAddress(SourceFileId file, U32 line, U64 address)
{
    const LineKey key{file, line};
    for (auto it = LinesByFileLine.constFind(key); it != LinesByFileLine.cend() && it.key() == key; ++it) {
        if (it->address == address)
            return true;
    }
    return false;
}
} // namespace

void BuildLineTable()
{
    const U64 count = ELF_GetNumSrcLines();
    LineAddrList.clear();
    LineAddrList.reserve(static_cast<qsizetype>(std::min<U64>(count, 1u << 24)));
    DroppedLineCount = 0;
    SourceFileId previousFile = 0;
    U32 previousLine = 0;
    for (U64 n = 0; n < count; ++n) {
        ElfSrcLine record;
        if (ELF_GetSrcLine(ProgramFile, n, &record) != 0)
            continue;
        // The end of a relocation range counts too: a line record may sit
        // exactly at the end of the code it belongs to.
        const U64 address = ELF_RelocateAddr(record.address, true, true);
        if (address == AllOnes || address < ElfFunctionAddrMin) {
            ++DroppedLineCount;
            continue;
        }
        const SourceFileId file = FileIdOfPath(record.fileName);
        U32 line = record.line;
        if (line == 0 && file == previousFile)
            line = previousLine;
        if (LinesByAddr.contains(address)) {
            // The address keeps its first row, but a line whose row shares
            // the address with an earlier one still starts there: without it
            // such a line loses its lowest address, or every address.
            if (!LineHasAddress(file, line, address))
                LinesByFileLine.insert(LineKey{file, line}, LineAddrEntry{record.column, 0, address});
            continue;
        }
        LineAddrList.append(address);
        LinesByAddr.insert(address, CSrcLoc{file, line, record.column, 0});
        LinesByFileLine.insert(LineKey{file, line}, LineAddrEntry{record.column, 0, address});
        const auto first = FileFirstLineAddr.find(file);
        if (first == FileFirstLineAddr.end())
            FileFirstLineAddr.insert(file, address);
        else if (address < *first)
            *first = address;
        const auto last = FileLastLineAddr.find(file);
        if (last == FileLastLineAddr.end())
            FileLastLineAddr.insert(file, address);
        else if (address > *last)
            *last = address;
        previousFile = file;
        previousLine = line;
    }
    std::sort(LineAddrList.begin(), LineAddrList.end());
}

CSrcLoc FirstLineRowAt(U64 address)
{
    const auto it = LinesByAddr.constFind(address);
    return it == LinesByAddr.cend() ? CSrcLoc{} : *it;
}

U64 LowestLineAddrOf(SourceFileId file, U32 line)
{
    U64 lowest = AllOnes;
    const LineKey key{file, line};
    for (auto it = LinesByFileLine.constFind(key); it != LinesByFileLine.cend() && it.key() == key; ++it)
        lowest = std::min(lowest, it->address);
    return lowest;
}

void ClearLineTables()
{
    LineAddrList = QVector<U64>();
    LinesByAddr.clear();
    LinesByFileLine.clear();
    FileFirstLineAddr.clear();
    FileLastLineAddr.clear();
}
