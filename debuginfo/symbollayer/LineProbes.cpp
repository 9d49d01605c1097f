// Probes of the line table and the function range tree.
#include "debuginfo/symbollayer/LineProbes.h"

#include "debuginfo/DwarfConstants.h"
#include "debuginfo/ElfSymbolQueries.h"
#include "debuginfo/symbollayer/AddrRangeTree.h"
#include "debuginfo/symbollayer/LineTable.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SourceFiles.h"
#include "foundation/AllOnes.h"

#include <algorithm>

namespace {
} // namespace

// Rows enter the tables only as their units are read, so the units with code at the address are
// read first; otherwise an unread unit would look like an address without rows.
bool HasLineRowsAt(U64 address)
{
    EnsureLinesAt(address);
    return Db().LinesByAddr.contains(address);
}

U64 LineStartAfter(U64 address)
{
    // Each repeat has marked one more group as read, so the loop ends. The all-ones check keeps
    // address + 1 from wrapping to 0.
    for (;;) {
        const auto it = std::upper_bound(Db().LineAddrList.cbegin(), Db().LineAddrList.cend(), address);
        const U64 found = it == Db().LineAddrList.cend() ? U64_ALL_ONES : *it;
        // Units not read yet may have rows in between: the nearest is read
        // and the search made again.
        if (address == U64_ALL_ONES || !ReadNearestLineGroup(address + 1, found, true))
            return found;
    }
}

U64 LineStartBefore(U64 address)
{
    for (;;) {
        const auto it = std::lower_bound(Db().LineAddrList.cbegin(), Db().LineAddrList.cend(), address);
        const U64 found = it == Db().LineAddrList.cbegin() ? U64_ALL_ONES : *(it - 1);
        // With address 0x120 and found 0x100, unread groups with code in [0x101, 0x120) could hold
        // a nearer row; with nothing found, the search starts from 0.
        if (address == 0 || !ReadNearestLineGroup(found == U64_ALL_ONES ? 0 : found + 1, address, false))
            return found;
    }
}

SourceFileId SourceFileOfAddr(U64 address)
{
    if (!HasLineRowsAt(address)) {
        address = LineStartBefore(address);
        if (address == U64_ALL_ONES)
            return UnknownSourceFileId;
    }
    const SourceFileId file = LineTableIsEmpty(address) ? 0 : FirstLineRowAt(address).fileId;
    // The file's address bounds widen as its units are read, so all of its groups must be in
    // before the comparison.
    EnsureLinesOfFile(file);
    if (address < Db().FileFirstLineAddr.value(file, 0) || address > Db().FileLastLineAddr.value(file, 0))
        return UnknownSourceFileId;
    return file;
}

// Inline expansions are searched from the back of the list and subprograms from the front. Without
// an inline match, the subprogram search still runs.
ELF_SYM_HANDLE FunctionAtAddr(U64 address, bool outermost)
{
    const SymbolHandleList found = FindFunctionsAtAddr(address);
    if (!outermost) {
        for (qsizetype k = found.size() - 1; k >= 0; --k) {
            if (found[k] != 0 && ELF_GetSymTag(found[k]) == DW_TAG_inlined_subroutine)
                return found[k];
        }
    }
    for (const ELF_SYM_HANDLE h : found) {
        if (h != 0 && ELF_GetSymTag(h) == DW_TAG_subprogram)
            return h;
    }
    return found.isEmpty() ? 0 : found.first();
}

QString SourcePathOf(SourceFileId file)
{
    return Db().SourcePaths.value(file);
}
