#pragma once
// Edits of the open program's line table for tests that need line
// information absent.
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/LineTable.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/CAddrRange.h"

#include <QMutexLocker>

#include <algorithm>
#include <vector>

// The rows of the range go: its code reads as part of the line before it or,
// without one in the same function, as code without line information.
inline void DropLineRows(const CAddrRange& range)
{
    QMutexLocker lock(&SymbolLayerMutex);
    // Every row first: a unit read later would bring the range's rows back.
    EnsureAllLines();
    ProgramDatabase& db = Db();
    db.LinesByAddr.Seal();
    std::vector<SortedMultiMap<U64, CSrcLoc>::Entry> kept;
    for (const auto& entry : db.LinesByAddr.Entries()) {
        if (entry.key < range.start || entry.key >= range.End())
            kept.push_back(entry);
    }
    db.LinesByAddr.AssignSorted(std::move(kept));
    db.LineAddrList.removeIf([&range](U64 address) { return address >= range.start && address < range.End(); });
}

// The lines with code after the line go from its file: a step finds no next
// line to run to.
inline void EndFileAfterLine(const CSrcLoc& last)
{
    // Filled first, so that the queries take the trimmed list as current
    // (every row read first: a unit read later would fill it again).
    {
        QMutexLocker lock(&SymbolLayerMutex);
        EnsureAllLines();
    }
    (void)GetNextSourceLine(last);
    QMutexLocker lock(&SymbolLayerMutex);
    QVector<U32>& lines = Db().CodeLinesByFile[last.fileId];
    lines.erase(std::upper_bound(lines.begin(), lines.end(), last.line), lines.end());
}
