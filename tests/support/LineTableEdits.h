#pragma once
// Edits of the open program's line table for tests that need a line's
// information absent: its code then reads as part of the line before it, or,
// without one in the same function, as code without line information.
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/CAddrRange.h"

#include <QMutexLocker>

#include <vector>

inline void DropLineRows(const CAddrRange& range)
{
    QMutexLocker lock(&SymbolLayerMutex);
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
